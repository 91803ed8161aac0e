// The material file checker's helper: the process the gate starts
// (MaterialFileGate.h), which reads no material file itself. For each request
// it forks a reader that makes the viewer's reads on the file, and answers
// how the reader ended (MaterialFileCheckerProtocol.h).

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <Libraries/Materials/Files/MaterialFileCheckerProtocol.h>
#include <Libraries/Materials/Files/MaterialVerdictStore.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

#include <base/Paths/PathOperations.h>
#include <base/ReplaceFile.h>

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Libraries::Materials::Files {

namespace helper {
namespace {

using Clock = std::chrono::steady_clock;
using checker::kDone;
using checker::kFailedExit;
using checker::kFailedSignal;
using checker::kLongestField;
using checker::kReaderPrefix;
using checker::kReady;

// The reader's side, first thing after the fork: new memory for the reads.
// A forked reader pays for every page it writes: a page the helper has
// (its heap's free chunks) is copied, a new one is mapped, each with a page
// fault, which costs tens of microseconds on some virtual machines. The
// library's file cache alone is half a megabyte, zeroed at each open. So the
// reader takes its memory from a heap extension of its own, in huge pages
// where the system offers them (one fault per 2 MB), large blocks included;
// the helper's free chunks stay the helper's. The reads are the same: only
// where their memory lies changes.
void freshHeapForReader()
{
#ifndef LX_CHECKER_SANITIZED
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    constexpr std::size_t kExtension = std::size_t(64) << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, static_cast<int>(kExtension));
    // The heap's end moved to a huge page's start first (the gap is never
    // touched), so that the extension is all huge pages.
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t start = (end + kHugePage - 1) & ~(kHugePage - 1);
    if (end == static_cast<std::uintptr_t>(-1) ||
        ::sbrk(static_cast<intptr_t>(start - end)) == reinterpret_cast<void*>(-1))
        return;
    // Larger than the top the helper left (trimmed): the heap grows by the
    // block and the pad, all of it new to this process. (Volatile: an unused
    // block would not be allocated at all.)
    void* volatile block = std::malloc(std::size_t(1) << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (after <= start + 2 * kHugePage)
        return;
    ::madvise(reinterpret_cast<void*>(start), after - start, MADV_HUGEPAGE);
    // The heap's first huge page was touched in small pages before the
    // advice (the block's bounds): a block kept to its end puts the next
    // allocations in the huge pages after it.
    std::free(block);
    void* volatile filler = std::malloc(kHugePage);
    (void)filler;
#endif
}

// What a reader's memory holds where HDF5 reads it without having written
// it. On some damaged files HDF5 1.10 reads blocks it never filled (a table
// of links freed with entries it never decoded). A reader forked from this
// process meets fresh, zeroed memory there and gets through, while the
// viewer, which has read other files, meets what they left and crashes: a
// verdict from such a reader would not hold for the viewer. So every block
// malloc hands a reader is filled with a pattern (0xa5: a pointer of it
// points nowhere, a length of it is absurd), which ends the reader wherever
// an unwritten value decides. The fill is glibc's malloc perturbation (its
// byte is the fill's complement): with malloc's per-thread cache off (the
// helper is started so) and blocks up to the reader's mapping threshold
// (freshHeapForReader) taken from its heap, it covers every block malloc
// hands out but those of calloc and realloc's growth; HDF5's own free lists,
// which hand blocks out again without malloc, are off in the helper program.
// Under AddressSanitizer, whose allocator fills blocks itself, the helper is
// started with the same pattern.
//
// One pass: a second reader with zeroed blocks (a fresh process's memory)
// doubled the checker's time on every file and changed no verdict on the
// damaged files the project keeps.
constexpr int kPerturbation = 0x5a;

void fillMemory()
{
#ifndef LX_CHECKER_SANITIZED
    mallopt(M_PERTURB, kPerturbation);
#endif
}

// Once before the first reader: the free chunks that
// malloc keeps between the helper's blocks are taken (and kept) here, so that
// a reader's small blocks come from the heap extension of its own too rather
// than from the helper's pages, each of which the reader's first write would
// copy, with a page fault. A few hundred kilobytes at most stay unused.
#ifndef LX_CHECKER_SANITIZED
void takeFreeChunks()
{
    const struct mallinfo2 before = ::mallinfo2();
    // The top chunk starts where the heap ends less its size; a block at or
    // after that start came from the top, and no free chunk of the requested
    // size was left.
    const auto topStart = reinterpret_cast<std::uintptr_t>(::sbrk(0)) - before.keepcost;
    // Room for every block up front: a list that grew would free its old room.
    const std::size_t most = (before.fordblks - before.keepcost) / 32 + 65 * 7 + 64;
    std::vector<void*> taken;
    taken.reserve(most);
    for (std::size_t size = std::size_t(1) << 16; size >= 16; size /= 4) {
        while (taken.size() + 65 * 7 < most) {
            void* block = std::malloc(size);
            if (!block)
                return;
            if (reinterpret_cast<std::uintptr_t>(block) >= topStart) {
                std::free(block);
                break;
            }
            taken.push_back(block);
        }
    }
    // The per-thread cache keeps a few freed blocks of each small size apart
    // from the bins: taken too.
    for (std::size_t size = 8; size <= 1032; size += 16)
        for (int i = 0; i < 7; ++i)
            taken.push_back(std::malloc(size));
    // Kept for the helper's life (the list itself too).
    static std::vector<void*>* const kept = new std::vector<void*>(std::move(taken));
    (void)kept;
}
#endif

// Reads one field of a request from the standard input.
bool readField(std::string& field)
{
    std::string header;
    if (!std::getline(std::cin, header))
        return false;
    const long long size = std::atoll(header.c_str());
    if (size < 0 || size > kLongestField || (size == 0 && header != "0"))
        return false;
    field.assign(static_cast<std::size_t>(size), '\0');
    return size == 0 || static_cast<bool>(std::cin.read(&field[0], size));
}

// After a reader ended: LLVM's OpenMP run time (the one
// clang's builds link; GCC's has no such entry) registers every process that
// uses it, and every process forked from one that did, as a file
// /dev/shm/__KMP_REGISTERED_LIB_<pid>_<uid>, and removes it only in its own
// end-of-process code, which a reader never runs: it ends by _exit, or a
// crash or the sanitizer ends it. The helper knows the reader's number, and
// removes the file while the ended reader still holds that number.
void forgetReaderRegistration([[maybe_unused]] pid_t reader)
{
#if defined(__clang__)
    const std::string name =
        "/__KMP_REGISTERED_LIB_" + std::to_string(reader) + "_" + std::to_string(::getuid());
    ::shm_unlink(name.c_str());
#endif
}

// Asks the kernel to end this process with a KILL once
// its parent (the thread that started it) ends, whichever way; false when
// that parent, `expectedParent` (when known), is already gone.
bool endWithParent(pid_t expectedParent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return true;
    // Gone before the request took effect: the process was handed to
    // another parent.
    return expectedParent <= 0 || ::getppid() == expectedParent;
}

// How the helper's wait for its reader ended. Lost: the reader is no child
// to wait for any more (reaped without the helper), so how it ended is
// unknown.
enum class ReaderWait { Ended, ViewerGone, TimedOut, Lost };

// Waits for the reader's end (without reaping it), at most `limitMs`, and
// no longer than the viewer listens on `viewerSocket`: a viewer that ended,
// however, leaves the reader to be ended.
ReaderWait awaitReader(pid_t reader, int viewerSocket, long long limitMs)
{
    // The reader's end as a descriptor to poll beside the socket, where the
    // kernel offers one; otherwise the wait looks in short slices.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, reader, 0));
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    ReaderWait result = ReaderWait::TimedOut;
    while (true) {
        siginfo_t info{};
        const int waited = ::waitid(P_PID, static_cast<id_t>(reader), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == reader) {
            result = ReaderWait::Ended;
            break;
        }
        // Without a child to wait for, the reader's descriptor stays
        // readable and the wait would spin until its limit.
        if (waited < 0 && errno != EINTR) {
            result = ReaderWait::Lost;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd watched[2] = {{viewerSocket, POLLRDHUP, 0}, {ended, POLLIN, 0}};
        const int slice = static_cast<int>(std::min<long long>(left, ended >= 0 ? 1000 : 20));
        if (::poll(watched, ended >= 0 ? 2 : 1, slice) > 0 &&
            (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            result = ReaderWait::ViewerGone;
            break;
        }
    }
    if (ended >= 0)
        ::close(ended);
    return result;
}


} // namespace
} // namespace helper

void MaterialFileGate::probe(const std::wstring& path)
{
    try {
        WvfMaterialHandler handler(path, true, true);
        if (handler.isObsoleteVersion())
            return;
        if (handler.materialCount() > 1) {
            try {
                if (handler.isMultiLayeredFile())
                    handler.createMaterialDescriptor();
            } catch (const std::exception&) {
            }
            try {
                handler.createCatalogDescriptor();
            } catch (const std::exception&) {
            }
            for (const std::string& name : handler.materialNames()) {
                try {
                    handler.newMaterialDescriptorFor(name);
                } catch (const std::exception&) {
                }
            }
        } else if (handler.selectFirstMaterial()) {
            handler.newMaterialDescriptor();
        }
    } catch (const std::exception&) {
        // A file the handler refuses is refused the same way in the viewer.
    }
}

int MaterialFileGate::runHelper(int argc, char** argv, LoadReader loadReader)
{
    using namespace helper;
    Settings own;
    own.enabled = false;
    configure(own);
    // A file that crashes the library ends a reader by design: no core dump
    // of it (with the file's contents) in the viewer's working folder.
    rlimit noCore{};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The helper waits for each reader it forks, whatever dispositions the
    // program that started it inherited: with SIGCHLD ignored the kernel
    // would reap every reader by itself, and its end could not be awaited
    // nor told. Nor does a signal mask handed on hide its end.
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    [[maybe_unused]] long long memoryMB = 0; // unused where the sanitizers run
    long long parent = 0;
    // The longest the viewer waits for a reader, when it does not say.
    long long readerLimitMs = 125000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-mb") == 0)
            memoryMB = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--parent") == 0)
            parent = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--reader-limit-ms") == 0 && std::atoll(argv[i + 1]) > 0)
            readerLimitMs = std::atoll(argv[i + 1]);
    }
    // No helper outlives the viewer, even one ended by KILL: its readers end
    // with it in turn.
    if (!endWithParent(static_cast<pid_t>(parent)))
        return 1;
#ifndef LX_CHECKER_SANITIZED
    // The sanitizers reserve a large address space for their shadow memory;
    // there the parent watches the resident size instead.
    if (memoryMB > 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(memoryMB) * 1024 * 1024;
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
    // Answers go to a private copy of the standard output, which itself is
    // pointed at nothing: whatever a library prints cannot pass for an answer.
    const int answers = ::dup(1);
    const int nothing = ::open("/dev/null", O_WRONLY);
    if (answers < 0 || nothing < 0 || ::dup2(nothing, 1) < 0)
        return 1;
    ::close(nothing);
    // To the viewer's socket, a viewer that went fails the write rather than
    // raise a SIGPIPE that would end the helper first.
    struct stat answering {};
    const bool toSocket = ::fstat(answers, &answering) == 0 && S_ISSOCK(answering.st_mode);
    const auto answer = [answers, toSocket](const std::string& text) {
        return toSocket ? base::sendAll(answers, text) : base::writeAll(answers, text);
    };
    // The definitions, read once here rather than by every reader (they are
    // the program's own files, not material files).
    try {
        (void)MetaData::WvfMetaDataDefinitionSets::instance();
    } catch (...) {
        // Reported by the viewer; the readers go without approvals.
    }
    // The reads of the definitions leave free chunks all over the heap: given
    // back here once, they are not copied into every reader that reuses them.
#ifndef LX_CHECKER_SANITIZED
    ::malloc_trim(0);
    takeFreeChunks();
#endif
    // What this process maps, the libraries it reads through among them: a
    // copy of the same checker that maps another build of one gives other
    // verdicts, and the viewer keeps none across them.
    const std::string maps = mappedFilesIdentity();
    if (!answer(std::string(kReady) + (maps.empty() ? "" : " " + maps) + "\n"))
        return 1;
    // This process reads no material file: each request goes to a reader
    // forked from it, which starts from the state of a process that has read
    // nothing, whatever was asked before. The helper has one thread, and no
    // file of the library open, so the fork is safe here.
    while (true) {
        std::string kind, path, materialName, representation, gaussian;
        if (!readField(kind))
            return 0;
        if (!readField(path) || !readField(materialName) || !readField(representation) || !readField(gaussian) ||
            (kind != "list" && kind != "load"))
            return 1;
        std::cout.flush();
        const pid_t helper = ::getpid();
        const pid_t reader = ::fork();
        if (reader < 0)
            return 1;
        if (reader == 0) {
            // A reader stuck in a file ends with its helper, whatever ends that.
            if (!endWithParent(helper))
                ::_exit(1);
            ::close(answers);
            freshHeapForReader();
            fillMemory();
            const std::wstring file = Libraries::Basics::fromFileSystemPath(boost::filesystem::path(path));
            if (kind == "load" && loadReader)
                loadReader(file, materialName, std::atoi(representation.c_str()), gaussian == "1");
            else
                probe(file);
            // No exit handlers: what the reader leaves behind is not cleaned
            // up, and no library's end-of-process code runs on damaged state.
            ::_exit(0);
        }
        if (!answer(kReaderPrefix + std::to_string(reader) + "\n"))
            return 1;
        // Its end awaited before it is reaped: until then no other process
        // can take its number. Never for longer than the viewer would wait,
        // nor once the viewer is gone: the reader is ended then.
        const ReaderWait wait = awaitReader(reader, STDIN_FILENO, readerLimitMs);
        if (wait == ReaderWait::Lost)
            return 1;
        if (wait != ReaderWait::Ended) {
            ::kill(reader, SIGKILL);
            siginfo_t ended{};
            while (::waitid(P_PID, static_cast<id_t>(reader), &ended, WEXITED | WNOWAIT) < 0) {
                if (errno != EINTR)
                    return 1;
            }
        }
        forgetReaderRegistration(reader);
        int status = 0;
        while (::waitpid(reader, &status, 0) < 0) {
            if (errno != EINTR)
                return 1;
        }
        // How a reader that did not get through ended: the viewer keeps a
        // refusal only when the reader ended by its own doing.
        if (wait == ReaderWait::ViewerGone)
            return 0;
        const std::string how = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string(kDone)
                                : WIFSIGNALED(status) ? kFailedSignal + std::to_string(WTERMSIG(status)) + "\n"
                                                      : kFailedExit + std::to_string(WEXITSTATUS(status)) + "\n";
        if (!answer(how))
            return 1;
    }
}


} // namespace Libraries::Materials::Files
