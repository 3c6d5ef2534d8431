#pragma once
// The service settings held in memory (the process-wide Config). The access
// password and the SMTP record are read and replaced only under the object's
// lock, as whole copies; the three flags and the size format are single values
// that every thread reads and writes directly.
#include <atomic>
#include <cstdint>
#include <string>

#include "CommonTypes.h"

// Keys of the CONFIG table, in load and save order.
namespace ConfigKeys {
inline constexpr const char* IntercomPort = "IntercomPort";
inline constexpr const char* AccessPassword = "AccessPassword";
inline constexpr const char* PauseQueuedJobs = "PauseQueuedJobs";
inline constexpr const char* DisplayUnfinishedJobs = "DisplayUnfinishedJobs";
inline constexpr const char* IncludePrintersNoJobs = "IncludePrintersNoJobs";
inline constexpr const char* ViewSizeFormat = "ViewSizeFormat";
inline constexpr const char* SmtpServer = "SmtpServer";
inline constexpr const char* SmtpFromName = "SmtpFromName";
inline constexpr const char* SmtpFromAddr = "SmtpFromAddr";
inline constexpr const char* SmtpAuthType = "SmtpAuthType";
inline constexpr const char* SmtpConnType = "SmtpConnType";
inline constexpr const char* SmtpUserName = "SmtpUserName";
inline constexpr const char* SmtpPassword = "SmtpPassword";
}  // namespace ConfigKeys

constexpr uint16_t DefaultIntercomPort = 8703;

class TLockableCoreConfig : public TBaseLockableObject {
public:
    // Sets ViewSizeFormatProvider to GetViewSizeFormat of this object.
    TLockableCoreConfig();
    // Clears ViewSizeFormatProvider when it still points here.
    ~TLockableCoreConfig() override;
    // Points ViewSizeFormatProvider at this object again (the entry point does
    // so once the program is loaded, whatever order the globals were built in).
    void ProvideViewSizeFormat();

    std::string GetAccessPassword();
    void SetAccessPassword(const std::string& Value);
    TSmtpParams GetSmtpParams();
    void GetSmtpParams(TSmtpParams& Params) { Params = GetSmtpParams(); }
    void SetSmtpParams(const TSmtpParams& Params);
    TViewSizeFormat GetViewSizeFormat() const { return ViewSizeFormat.load(); }

    // The whole record (for the settings commands); the password and the SMTP
    // record under the lock.
    TCoreConfig GetConfig();
    void SetConfig(const TCoreConfig& Value);

    // Read and written without the lock.
    std::atomic<bool> PauseQueuedJobs{false};
    std::atomic<bool> DisplayUnfinishedJobs{false};
    std::atomic<bool> IncludePrintersNoJobs{false};
    std::atomic<TViewSizeFormat> ViewSizeFormat{sfSizeMm};

private:
    std::string FAccessPassword;
    TSmtpParams FSmtpParams;
};
