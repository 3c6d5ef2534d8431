#include "Settings.h"

#include <atomic>

namespace {
// The settings object whose size format the provider returns.
std::atomic<TLockableCoreConfig*> ProviderOwner{nullptr};
}  // namespace

TLockableCoreConfig::TLockableCoreConfig() {
    ProviderOwner.store(this);
    ViewSizeFormatProvider = [this] { return GetViewSizeFormat(); };
}

TLockableCoreConfig::~TLockableCoreConfig() {
    TLockableCoreConfig* Self = this;
    if (ProviderOwner.compare_exchange_strong(Self, nullptr)) ViewSizeFormatProvider = nullptr;
}

void TLockableCoreConfig::ProvideViewSizeFormat() {
    ProviderOwner.store(this);
    ViewSizeFormatProvider = [this] { return GetViewSizeFormat(); };
}

std::string TLockableCoreConfig::GetAccessPassword() {
    TLockGuard<TLockableCoreConfig> Guard(*this);
    return FAccessPassword;
}

void TLockableCoreConfig::SetAccessPassword(const std::string& Value) {
    TLockGuard<TLockableCoreConfig> Guard(*this);
    FAccessPassword = Value;
}

std::string TLockableCoreConfig::GetAllowedHostNames() {
    TLockGuard<TLockableCoreConfig> Guard(*this);
    return FAllowedHostNames;
}

TSmtpParams TLockableCoreConfig::GetSmtpParams() {
    TLockGuard<TLockableCoreConfig> Guard(*this);
    return FSmtpParams;
}

void TLockableCoreConfig::SetSmtpParams(const TSmtpParams& Params) {
    TLockGuard<TLockableCoreConfig> Guard(*this);
    FSmtpParams = Params;
}

TCoreConfig TLockableCoreConfig::GetConfig() {
    TCoreConfig Result;
    {
        TLockGuard<TLockableCoreConfig> Guard(*this);
        Result.AccessPassword = FAccessPassword;
        Result.AllowedHostNames = FAllowedHostNames;
        Result.SmtpParams = FSmtpParams;
    }
    Result.PauseQueuedJobs = PauseQueuedJobs.load();
    Result.DisplayUnfinishedJobs = DisplayUnfinishedJobs.load();
    Result.IncludePrintersNoJobs = IncludePrintersNoJobs.load();
    Result.ViewSizeFormat = ViewSizeFormat.load();
    return Result;
}

void TLockableCoreConfig::SetConfig(const TCoreConfig& Value) {
    {
        TLockGuard<TLockableCoreConfig> Guard(*this);
        FAccessPassword = Value.AccessPassword;
        FAllowedHostNames = Value.AllowedHostNames;
        FSmtpParams = Value.SmtpParams;
    }
    PauseQueuedJobs.store(Value.PauseQueuedJobs);
    DisplayUnfinishedJobs.store(Value.DisplayUnfinishedJobs);
    IncludePrintersNoJobs.store(Value.IncludePrintersNoJobs);
    ViewSizeFormat.store(Value.ViewSizeFormat);
}
