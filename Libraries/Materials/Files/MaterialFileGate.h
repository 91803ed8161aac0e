#pragma once
// Keeps material files that crash or stall the HDF5 library out of this
// process.
//
// Some damaged files make the HDF5 library crash or loop whatever its caller
// does. Before a material file's content is read here, a helper program
// beside the executable makes the same reads on it, under a time and a
// memory limit: admit() answers for the material file handler's reads
// (listing, thumbnails, metadata), admitLoad() for loading one material of
// the file onto an object (everything the engine's material load and its
// decoders read). A file that makes the helper's reader crash (a fault
// signal it raised itself, an abnormal exit) or pass the memory limit is
// damaged: the caller refuses it like any file that is no material file. A
// reader or helper ended from outside (the system's out-of-memory killer, a
// KILL, TERM, HUP or INT) or a helper that says what it should not tells
// nothing of the file: it is not checked (Admission::NotChecked: not opened
// for that request, nothing held against it) and asked again at the next. Verdicts of the listing's reads last for the run while the
// file keeps its size, times and inode; each says which reads it covers.
// Every load is checked afresh: the load is where the viewer meets the bytes,
// which may change beneath an unchanged stamp, and a check costs little
// beside the load. A reader that runs out of time is asked once more, at the
// next request for the same reads: only a second time-out, a crash or the
// memory limit is kept. With a verdict folder, the admissions and refusals of
// the listing's reads are kept across runs too (MaterialVerdictStore.h),
// never a time-out, and none for a file changed within two seconds of its
// check: a later run asks the checker only about new or changed files.
// checkRefusalsAgain() forgets the refusals of a folder's files (the
// materials list's Refresh).
//
// The helper is started with posix_spawn, never by forking this process
// (another thread may hold the HDF5 library's lock), with every signal at
// its default whatever this process inherited. Its side lies in
// MaterialFileChecker.cpp, the words both sides say in
// MaterialFileCheckerProtocol.h; the gate's side in MaterialFileGate.cpp
// (the requests, kept verdicts and retries), MaterialFileHelper.cpp (a
// helper process) and MaterialFileTrial.cpp (the trial and back-off of its
// starts), which share MaterialFileGateState.h. The helper reads no file
// itself: for each request it forks a reader of its own, so that every
// verdict comes from a process that has read nothing else, whatever the
// helper was asked before. The reader's memory is filled with a pattern, so
// that a read of memory HDF5 never wrote ends the reader, not the viewer
// (whose heap holds what the files it read before left there). Each thread
// that asks keeps its own helper, and so does each of the gate's threads
// that read files asked for ahead; a helper that was stopped is replaced by
// a new one for the next file. Only a checker program that is missing or
// cannot be executed turns the checker off (in a process that lets the
// kernel reap its children, whose exit codes it cannot read, so does a
// helper that ends by itself before it says it is ready): that is logged
// once as an error and files are read in this process until the gate is
// configured again. A
// helper that starts too slowly, is ended during its start or never hands
// its first request to a reader failed to start: the request it was started
// for is not checked (Admission::NotChecked: not opened this time, and never
// called invalid). Until a helper of the configuration has handed a request
// to a reader, and again after a failed start, one thread at a time starts
// a helper (a trial): the other requests wait for the first trial (or
// their cancel; a new configuration has a first trial of its own), and are
// not checked at once while a later one runs; after failures in a row a
// trial starts only once a pause has passed that grows with each failure
// (not checked meanwhile), so that a checker that keeps failing is not
// started over and over. Failed starts that overlap in time count as one.
// The files left not checked so are asked again by the gate itself after
// the pause (those that are no regular files any more are forgotten), and
// those still there are handed to the listeners of whenCheckerBack() once a
// helper works again. A process forked from this one starts with none of
// the work in flight here (its threads are not the child's), with no helper
// of this process's (it starts its own) and no lock of the gate held: none
// is held across a file-system call or a listener's call.
//
// No process of the checker outlives this one: the helper and each reader
// ask the kernel to end them with their parent, the helper's wait for a
// reader ends at a limit or once this process's end of its socket closes,
// and finishRun() ends every helper with its readers.
//
// A kept admission is taken only once the file is marked on disk as read
// under it (MaterialVerdictStore::markReading): a run that ends while such
// bytes are read leaves the mark, and the next run checks the file again.
// finishRun() withdraws the marks at a clean end.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::utils {
class ProgressListener;
}

namespace Libraries::Materials::Files {

class MaterialFileGate {
public:
    struct Settings {
        // The helper program; empty: "wvf_material_probe" beside the executable.
        std::wstring helperPath;
        // Time the helper may take for one file's listing reads, and for
        // loading one of its materials (which may fit the material anew).
        int timeLimitMs = 20000;
        int loadTimeLimitMs = 120000;
        // Time a helper may take to start (to say it is ready) and to hand
        // its first request to a reader.
        int startLimitMs = 30000;
        // Memory the helper may use: its address space where that limit can
        // be set, its resident size under AddressSanitizer (whose shadow
        // memory needs a large address space).
        std::size_t memoryLimitMB = 2048;
        // False: every file is admitted without a helper (the helper itself,
        // and programs that read files they made).
        bool enabled = true;
        // The folder of the verdicts kept across runs (made when first
        // written); empty: verdicts last for the run only.
        std::wstring verdictFolder;
    };

    // What a request learnt: NotChecked when the file could not be checked
    // this time (no helper could start, or it was ended from outside): the
    // file is not opened, but nothing is known against it, and no message
    // may call it invalid or damaged.
    enum class Admission { Admitted, Refused, NotChecked };

    // Whether the file may be opened in this process. True for a path whose
    // status cannot be read (the handler reports it as missing).
    static bool admit(const std::wstring& path);
    // As admit(), telling a refusal from a file that could not be checked.
    static Admission admission(const std::wstring& path);
    // Whether the material `materialName` (the file's first when empty) may
    // be loaded from the file in this process with its representation
    // numbered `representation` (the preferred one when negative), Gaussian
    // high-gloss fitting or not. True where admit() is. `progress` (the
    // load's, may be null) is asked while the helper reads: once it is
    // canceled the reader is ended and the file not checked, without a
    // verdict (the load it was asked for is not wanted any more).
    static bool admitLoad(const std::wstring& path, const std::string& materialName, int representation,
                          bool gaussianHighGloss, LUMERIX::utils::ProgressListener* progress = nullptr);
    // As admitLoad(), telling a refusal from a file that could not be checked.
    static Admission loadAdmission(const std::wstring& path, const std::string& materialName, int representation,
                                   bool gaussianHighGloss, LUMERIX::utils::ProgressListener* progress = nullptr);

    // Files that could not be checked (no helper worked), for their listing
    // or for a load, are asked again once a helper works again: the gate
    // then tries by itself, after its pause, while such files are left.
    // `listener` is called on a thread of the gate (or of the request that
    // found the checker working) once a helper answered again after any
    // request could not be checked, with the files that could not be
    // checked since (each once; none when they have all gone); the caller
    // lists or loads them again. Called without a lock of the gate held,
    // from several threads at once at times (calls of one listener may
    // overlap). Held while the returned handle lives. Dropping the handle
    // outside every listener's call waits for its listener's calls in
    // progress on other threads: once the drop returned, the listener is
    // not called again. A drop made inside a listener's call (a listener
    // dropping itself or another) does not wait, since a call it waited for
    // could be waiting for this one: no call of the dropped listener begins
    // after it, but one in progress on another thread may still run.
    class CheckerBackListener {
    public:
        virtual ~CheckerBackListener() = default;
        virtual void checkerWorksAgain(const std::vector<std::wstring>& paths) = 0;
    };
    static std::shared_ptr<void> whenCheckerBack(std::shared_ptr<CheckerBackListener> listener);

    // Asks ahead for the verdicts admit() will want on `paths` (a folder's
    // files before it is listed): threads of the gate read them in the order
    // given, several files at once (one reader per core, at least two), each
    // still in a reader that has read nothing else; admit() on one of them
    // waits for its verdict (its file taken next when not started yet).
    // The request holds while the returned handle lives. Dropping it leaves
    // the files not yet started alone and ends the readers at work on its
    // files, without a verdict, before it returns.
    static std::shared_ptr<void> admitAhead(const std::vector<std::wstring>& paths);

    // Forgets the refusals and time-outs of the files in `folder` (and its
    // subfolders), those of this run and those kept across runs: the next
    // request for one of them asks the checker again.
    static void checkRefusalsAgain(const std::wstring& folder);

    static void configure(const Settings& settings);
    static Settings settings();

    // At the program's end: ends every helper and its readers (a request
    // still waiting for one ends as not checked), saves the listing's
    // verdicts still waiting (waiting at most `lockPatienceMs` for another
    // instance that holds the store's lock) and, when `readsEnded` (no thread
    // of the program reads material files any more), withdraws the marks of
    // the files read under kept admissions; no kept admission is taken after.
    // The files that could not be checked are not asked again until the gate
    // is configured anew.
    static void finishRun(bool readsEnded, int lockPatienceMs = 2000);

    // The helper's side: the reads the handler makes on a file, with every
    // failure caught. Returns normally unless the library below crashes or
    // stalls.
    static void probe(const std::wstring& path);

    // The helper's side of a load: the program that runs the helper links
    // the engine and reads what loading the material reads; failures caught.
    using LoadReader = void (*)(const std::wstring& path, const std::string& materialName, int representation,
                                bool gaussianHighGloss);

    // The helper's main loop on its standard input and output; returns the
    // process's exit code. Without a load reader, load requests make the
    // listing reads only.
    static int runHelper(int argc, char** argv, LoadReader loadReader);
};

} // namespace Libraries::Materials::Files
