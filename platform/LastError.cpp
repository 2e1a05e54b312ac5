/*
 * Keeps one error code per thread and translates errno values into Win32 codes. A failing call
 * stores its reason through SetLastErrorFromErrno or SetLastError, and GetLastError reads it
 * without clearing it, so a later success leaves the old code standing unless someone sets it.
 */
#include "platform/LastError.h"

#include <cerrno>

namespace Zorv::Platform {

namespace {
thread_local uint32_t tLastError = kErrorSuccess;
}

uint32_t GetLastError() { return tLastError; }

void SetLastError(uint32_t code) { tLastError = code; }

uint32_t Win32ErrorFromErrno(int error) {
  // Several errno values share a code, so the mapping cannot be reversed: ENOSPC, EDQUOT and EFBIG
  // all become 112.
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EXDEV: return kErrorNotSameDevice;
    case EROFS: return kErrorWriteProtect;
    case ETXTBSY: return kErrorSharingViolation;
    // On Linux EAGAIN has the same value, so it lands here too and gives 33.
    case EWOULDBLOCK: return kErrorLockViolation;
    case ENOLCK: return kErrorSharingBufferExceeded;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;
    case ENOSYS: return kErrorCallNotImplemented;
    case EOPNOTSUPP: return kErrorNotSupported;
    case ENODEV:
    case ENXIO: return kErrorDevNotExist;
    case ENOTTY: return kErrorInvalidFunction;
    // Gives 183, not kErrorFileExists (80), so callers testing for an existing file must compare
    // with the former.
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case EPIPE: return kErrorBrokenPipe;
    case ESPIPE: return kErrorSeekOnDevice;
    case ERANGE: return kErrorInsufficientBuffer;
    case ENOEXEC: return kErrorBadExeFormat;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EBUSY: return kErrorBusy;
    case EISDIR: return kErrorDirectory;
    case EINTR:
    case ECANCELED: return kErrorOperationAborted;
    case EFAULT: return kErrorNoaccess;
    case EILSEQ: return kErrorNoUnicodeTranslation;
    case EIO: return kErrorIoDevice;
    case EDEADLK: return kErrorPossibleDeadlock;
    case EMLINK: return kErrorTooManyLinks;
    case ETIMEDOUT: return kErrorTimeout;
    case ELOOP: return kErrorCantResolveFilename;
    default: return kErrorGenFailure;
  }
}

// Call this right after the failure, before cleanup such as close can overwrite errno.
void SetLastErrorFromErrno() { SetLastError(Win32ErrorFromErrno(errno)); }

}  // namespace Zorv::Platform
