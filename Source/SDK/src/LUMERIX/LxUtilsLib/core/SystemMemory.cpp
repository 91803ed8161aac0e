/*
 * Looks up one entry of Linux's /proc/meminfo and converts it from kibibytes to bytes, giving 0 if
 * it cannot be read.
 */
#include <LUMERIX/utils/core/SystemMemory.h>

#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

namespace LUMERIX::utils {

std::uint64_t memInfoBytes(const char* key)
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        // Requiring the colon right after the key stops "Mem" from matching "MemTotal:".
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':') {
            std::istringstream values(line.substr(keyLength + 1));
            values.imbue(std::locale::classic());
            std::uint64_t kiB = 0;
            values >> kiB;
            return values ? kiB * 1024u : 0u;
        }
    }
    return 0;
}

} // namespace LUMERIX::utils
