#include "updater/state/Revision.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "kvo/Fatal.h"
#include "kvo/TextNumber.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"

namespace {

std::string RevisionPath() {
    return BaseDirectory() + "updater.revision.txt";
}

// Reads up to the first line feed. Returns false on a read error; read tells whether any
// byte was there at all. Only the leading digits count, so a first line longer than any
// number is not read to its end.
bool ReadFirstLine(int fd, std::string& line, bool& read) {
    constexpr size_t kLongestUsefulLine = 65536;
    line.clear();
    read = false;
    char buffer[256];
    while (line.size() < kLongestUsefulLine) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        read = true;
        const char* begin = buffer;
        const char* end = buffer + n;
        const char* lf = std::find(begin, end, '\n');
        line.append(begin, static_cast<size_t>(lf - begin));
        if (lf != end)
            return true;
    }
    return true;
}

StateFileResult FileError(int fd, int error, StateFileResult result) {
    close(fd);
    platform::ShowFileErrorBox(RevisionPath(), error);
    return result;
}

[[noreturn]] void EndWithReport(StateFileResult result) {
    kvo::ReportFatalAndExit("Revision", SiteOf(result), Config(Cfg::UpdaterRevisionTxtNotExist));
}

} // namespace

StateFileResult ReadRevisionFile(int& revision) {
    // Read and append: reads start at the beginning, the initial "0" goes to the end.
    int fd = open(RevisionPath().c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return StateFileResult::RevisionCannotOpen;
    std::string line;
    bool anything = false;
    if (!ReadFirstLine(fd, line, anything))
        return FileError(fd, errno, StateFileResult::RevisionCannotRead);
    // An empty file reads as "0", which is written into it.
    if (!anything && write(fd, "0", 1) != 1)
        return FileError(fd, errno, StateFileResult::RevisionCannotRead);
    close(fd);
    revision = anything ? AtoI(line) : 0;
    return StateFileResult::Ok;
}

StateFileResult WriteRevisionFile(int revision) {
    platform::REPLACE_RESULT result =
        platform::ReplaceFileContent(RevisionPath(), std::to_string(revision));
    switch (result.failedStage) {
    case platform::ReplaceStage::None:
        return StateFileResult::Ok;
    case platform::ReplaceStage::Write:
        platform::ShowFileErrorBox(RevisionPath(), result.nError);
        return StateFileResult::RevisionCannotWrite;
    case platform::ReplaceStage::Open:
    case platform::ReplaceStage::Rename:
        break;
    }
    return StateFileResult::RevisionCannotReplace;
}

int ReadInstalledRevision() {
    int revision = 0;
    if (StateFileResult result = ReadRevisionFile(revision); result != StateFileResult::Ok)
        EndWithReport(result);
    return revision;
}

void WriteInstalledRevision(int revision) {
    if (StateFileResult result = WriteRevisionFile(revision); result != StateFileResult::Ok)
        EndWithReport(result);
}
