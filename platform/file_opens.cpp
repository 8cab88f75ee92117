#include "platform/file_opens.h"

#include <cerrno>
#include <string>

#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

NameStatus statusAt(std::string_view name) {
    NameStatus at;
    const std::string path = hostPath(name);
    if (path.empty()) return at;
    int result = 0;
    while ((result = ::stat(path.c_str(), &at.status)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        at.kind = NameStatus::Kind::File;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        at.kind = NameStatus::Kind::Failed;
        at.error = errno;
    }
    return at;
}

int openErrorOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return IOERR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return IOERR_PERMISSION;
        case ENAMETOOLONG: return IOERR_FILE_NAME;
        default: return IOERR_OPEN_FAILURE;
    }
}

}  // namespace kestravo
