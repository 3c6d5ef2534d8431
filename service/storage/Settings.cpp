/*
 * Implements the lockable settings record. Strings and the SMTP record are copied in and out under
 * the object's lock, while the three flags and the size format are atomics read and written
 * outside it. ProviderOwner remembers which object last installed the size-format provider, so an
 * object's destructor clears the provider only if no later object has taken it over.
 */
#include "Settings.h"

#include <atomic>

namespace {
// The settings object whose size format the provider returns.
std::atomic<TLockableServiceConfig*> ProviderOwner{nullptr};
}  // namespace

TLockableServiceConfig::TLockableServiceConfig() {
    ProviderOwner.store(this);
    // The lambda captures this, so the provider is valid only while this object lives; the
    // destructor is what withdraws it.
    ViewSizeFormatProvider = [this] { return GetViewSizeFormat(); };
}

TLockableServiceConfig::~TLockableServiceConfig() {
    TLockableServiceConfig* Self = this;
    // The provider is cleared only if this object still owns it. For example, with object A built
    // and then B, ProviderOwner holds B, so A's destructor finds the exchange failing and leaves
    // B's provider in place.
    if (ProviderOwner.compare_exchange_strong(Self, nullptr)) ViewSizeFormatProvider = nullptr;
}

void TLockableServiceConfig::ProvideViewSizeFormat() {
    ProviderOwner.store(this);
    ViewSizeFormatProvider = [this] { return GetViewSizeFormat(); };
}

std::string TLockableServiceConfig::GetAccessPassword() {
    TLockGuard<TLockableServiceConfig> Guard(*this);
    return FAccessPassword;
}

void TLockableServiceConfig::SetAccessPassword(const std::string& Value) {
    TLockGuard<TLockableServiceConfig> Guard(*this);
    FAccessPassword = Value;
}

std::string TLockableServiceConfig::GetAllowedHostNames() {
    TLockGuard<TLockableServiceConfig> Guard(*this);
    return FAllowedHostNames;
}

std::string TLockableServiceConfig::GetQuotaMailAddress() {
    TLockGuard<TLockableServiceConfig> Guard(*this);
    return FQuotaMailAddress;
}

TSmtpParams TLockableServiceConfig::GetSmtpParams() {
    TLockGuard<TLockableServiceConfig> Guard(*this);
    return FSmtpParams;
}

void TLockableServiceConfig::SetSmtpParams(const TSmtpParams& Params) {
    TLockGuard<TLockableServiceConfig> Guard(*this);
    FSmtpParams = Params;
}

TServiceConfig TLockableServiceConfig::GetConfig() {
    TServiceConfig Result;
    {
        TLockGuard<TLockableServiceConfig> Guard(*this);
        // FOthers is copied first and the locked fields overwrite it, so the copies of those
        // fields held inside FOthers never reach the caller.
        Result = FOthers;
        Result.AccessPassword = FAccessPassword;
        Result.AllowedHostNames = FAllowedHostNames;
        Result.QuotaMailAddress = FQuotaMailAddress;
        Result.SmtpParams = FSmtpParams;
    }
    // These four values are read after the lock is released, so they are not one snapshot together
    // with the locked fields.
    Result.PauseQueuedJobs = PauseQueuedJobs.load();
    Result.DisplayUnfinishedJobs = DisplayUnfinishedJobs.load();
    Result.IncludePrintersNoJobs = IncludePrintersNoJobs.load();
    Result.ViewSizeFormat = ViewSizeFormat.load();
    return Result;
}

void TLockableServiceConfig::SetConfig(const TServiceConfig& Value) {
    {
        TLockGuard<TLockableServiceConfig> Guard(*this);
        // FOthers keeps the whole record, but GetConfig takes the password, host names, mail
        // address and SMTP record from their own fields.
        FOthers = Value;
        FAccessPassword = Value.AccessPassword;
        FAllowedHostNames = Value.AllowedHostNames;
        FQuotaMailAddress = Value.QuotaMailAddress;
        FSmtpParams = Value.SmtpParams;
    }
    PauseQueuedJobs.store(Value.PauseQueuedJobs);
    DisplayUnfinishedJobs.store(Value.DisplayUnfinishedJobs);
    IncludePrintersNoJobs.store(Value.IncludePrintersNoJobs);
    ViewSizeFormat.store(Value.ViewSizeFormat);
}
