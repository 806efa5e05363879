// A work file on which this process gets no read lease, as a user meets one: a file of another owner, read
// by a process without CAP_LEASE. Tests run as root, which owns no file's lease by right but has the
// capability: so the file is given to another user and the capability is taken out of the calling
// thread's effective set while the road lasts (threads started meanwhile, a save's copy threads, inherit
// that), and given back after. The kernel then refuses the lease as it refuses it to a user.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qor::test {

class NoLeaseRoad {
  public:
    // The user "nobody" is the other owner; nothing when this process cannot give files away.
    static constexpr uid_t kOtherOwner = 65534;
    static bool Possible() { return ::geteuid() == 0; }

    explicit NoLeaseRoad(const std::filesystem::path& file) {
        if (!Possible() || ::chown(file.c_str(), kOtherOwner, kOtherOwner) != 0) return;
        if (Caps(SYS_capget) != 0) return;
        saved_[0] = caps_[0];
        caps_[0].effective &= ~(1u << CAP_LEASE);
        dropped_ = Caps(SYS_capset) == 0;
    }
    ~NoLeaseRoad() {
        if (!dropped_) return;
        caps_[0] = saved_[0];
        (void)Caps(SYS_capset);
    }
    NoLeaseRoad(const NoLeaseRoad&) = delete;
    NoLeaseRoad& operator=(const NoLeaseRoad&) = delete;

    bool Taken() const { return dropped_; }
    // Whether the kernel refuses a read lease on `file` to this thread as it refuses one to a user (EACCES).
    static bool LeaseRefused(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool refused = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EACCES;
        ::close(fd);
        return refused;
    }

  private:
    int Caps(long call) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return static_cast<int>(::syscall(call, &header, caps_));
    }
    __user_cap_data_struct caps_[2]{};
    __user_cap_data_struct saved_[1]{};
    bool dropped_ = false;
};

}  // namespace qor::test
