#pragma once
// The service settings held in memory (the process-wide Config). The access
// password, the allowed host names and the SMTP record are read and replaced
// only under the object's lock, as whole copies; the three flags and the size format are single values
// that every thread reads and writes directly.
#include <atomic>
#include <cstdint>
#include <string>

#include "CommonTypes.h"

class TLockableServiceConfig : public TBaseLockableObject {
public:
    // Sets ViewSizeFormatProvider to GetViewSizeFormat of this object.
    TLockableServiceConfig();
    // Clears ViewSizeFormatProvider when it still points here.
    ~TLockableServiceConfig() override;
    // Points ViewSizeFormatProvider at this object again (the entry point does
    // so once the program is loaded, whatever order the globals were built in).
    void ProvideViewSizeFormat();

    std::string GetAccessPassword();
    void SetAccessPassword(const std::string& Value);
    std::string GetAllowedHostNames();
    std::string GetQuotaMailAddress();
    TSmtpParams GetSmtpParams();
    void GetSmtpParams(TSmtpParams& Params) { Params = GetSmtpParams(); }
    void SetSmtpParams(const TSmtpParams& Params);
    TViewSizeFormat GetViewSizeFormat() const { return ViewSizeFormat.load(); }

    // The whole record (for the settings commands); the password and the SMTP
    // record under the lock.
    TServiceConfig GetConfig();
    void SetConfig(const TServiceConfig& Value);

    // Read and written without the lock.
    std::atomic<bool> PauseQueuedJobs{false};
    std::atomic<bool> DisplayUnfinishedJobs{false};
    std::atomic<bool> IncludePrintersNoJobs{false};
    std::atomic<TViewSizeFormat> ViewSizeFormat{sfSizeMm};

private:
    std::string FAccessPassword;
    std::string FAllowedHostNames;
    std::string FQuotaMailAddress;
    TSmtpParams FSmtpParams;
    // The settings without a holder of their own (the central store's, paper
    // and environment), read and replaced with the whole record under the lock.
    TServiceConfig FOthers;
};
