# Qt resource bundles compiled into a library: our own SVG drawings rasterised
# at build time with rsvg-convert, beside plain files such as style sheets.
#
# lx_qt_resource(<target> NAME <bundle> PREFIX <resource folder>
#                [SVG_DIR <dir> SVGS <stem>... [IMAGE_FOLDER <sub-folder>] [SIZE <pixels>]]
#                [FILES <file>...])
# Each <dir>/<stem>.svg becomes "<PREFIX>/<IMAGE_FOLDER>/<stem>.png" (SIZE x SIZE
# pixels when given, else the drawing's own size); each file of FILES appears
# as "<PREFIX>/<its name>". The bundle registers itself during static
# initialisation once its object file is linked: the library calls
# Q_INIT_RESOURCE(<bundle>) somewhere, which also pulls it out of the archive.
find_program(LX_RSVG_CONVERT rsvg-convert REQUIRED)

function(lx_qt_resource target)
  cmake_parse_arguments(A "" "NAME;PREFIX;SVG_DIR;IMAGE_FOLDER;SIZE" "SVGS;FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}")
  set(qrc "${out_dir}/${A_NAME}.qrc")
  set(depends)
  set(entries)
  set(size_args)
  if(A_SIZE)
    set(size_args --width ${A_SIZE} --height ${A_SIZE})
  endif()
  set(folder "")
  if(A_IMAGE_FOLDER)
    set(folder "${A_IMAGE_FOLDER}/")
  endif()
  foreach(stem ${A_SVGS})
    set(svg "${A_SVG_DIR}/${stem}.svg")
    set(png "${out_dir}/png/${stem}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}/png"
      COMMAND "${LX_RSVG_CONVERT}" --format=png ${size_args} --output "${png}" "${svg}"
      DEPENDS "${svg}"
      COMMENT "Rasterising ${stem}.svg")
    list(APPEND depends "${png}")
    string(APPEND entries "    <file alias=\"${folder}${stem}.png\">png/${stem}.png</file>\n")
  endforeach()
  foreach(file ${A_FILES})
    get_filename_component(file_name "${file}" NAME)
    list(APPEND depends "${file}")
    string(APPEND entries "    <file alias=\"${file_name}\">${file}</file>\n")
  endforeach()
  file(WRITE "${qrc}.in"
    "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"${A_PREFIX}\">\n${entries}  </qresource>\n</RCC>\n")
  configure_file("${qrc}.in" "${qrc}" COPYONLY)
  set(cpp "${out_dir}/qrc_${A_NAME}.cpp")
  add_custom_command(OUTPUT "${cpp}"
    COMMAND Qt5::rcc --name ${A_NAME} --output "${cpp}" "${qrc}"
    DEPENDS "${qrc}" ${depends}
    WORKING_DIRECTORY "${out_dir}"
    COMMENT "Compiling the resource bundle ${A_NAME}")
  target_sources(${target} PRIVATE "${cpp}")
  set_source_files_properties("${cpp}" PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
endfunction()
