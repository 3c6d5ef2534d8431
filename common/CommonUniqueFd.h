/*
 * Owns one POSIX file descriptor and closes it on destruction or on Reset. Ownership only moves,
 * never copies, and -1 stands for no descriptor.
 */
#pragma once
// A file descriptor owned by one object and closed when it goes.
#include <unistd.h>

#include <utility>

class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int Fd) : FFd(Fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(TUniqueFd&& Other) noexcept : FFd(Other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& Other) noexcept {
        if (this != &Other) Reset(Other.Release());
        return *this;
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() { return std::exchange(FFd, -1); }
    // The old descriptor is closed before the new value is stored; a negative old value is simply
    // replaced.
    void Reset(int Fd = -1) {
        if (FFd >= 0) ::close(FFd);
        FFd = Fd;
    }

private:
    int FFd = -1;
};
