/*
 * Holds the spooler's shared pieces: the error type, the look-back test, builders for notification
 * entries, and the process-wide spooler, which is created on first use under a mutex and can be
 * replaced.
 */
#include "Spooler.h"

#include <mutex>

#include "CupsSpooler.h"

ESpoolerError::ESpoolerError(int Code, const std::string& Text) : Exception(Text), FCode(Code), FText(Text) {}

bool TLookBack::Covers(uint32_t JobId, std::time_t Created, std::time_t Completed) const {
    // Either moment reaching Since is enough. For example, with Since 1000, a job created at 900
    // that finished at 1000 is covered.
    if (Since > 0 && (Created >= Since || Completed >= Since)) return true;
    // The number rule also needs a moment at or after Floor, so a higher job number alone never
    // reaches further back than Floor.
    return AfterJob > 0 && JobId > AfterJob && (Created >= Floor || Completed >= Floor);
}

TNotifyEntry TNotifyEntry::Num(uint16_t Type, uint16_t Field, uint32_t Id, uint32_t Number) {
    TNotifyEntry E;
    E.Type = Type;
    E.Field = Field;
    E.Id = Id;
    E.Number = Number;
    return E;
}

TNotifyEntry TNotifyEntry::Str(uint16_t Type, uint16_t Field, uint32_t Id, std::optional<std::string> Text) {
    TNotifyEntry E;
    E.Type = Type;
    E.Field = Field;
    E.Id = Id;
    E.String = std::move(Text);
    return E;
}

TNotifyEntry TNotifyEntry::Dev(uint32_t JobId, std::optional<TDevMode> DevMode) {
    TNotifyEntry E;
    E.Type = JOB_NOTIFY_TYPE;
    E.Field = JOB_NOTIFY_FIELD_DEVMODE;
    E.Id = JobId;
    E.DevMode = DevMode;
    return E;
}

namespace {
std::mutex SpoolerMutex;
std::shared_ptr<ISpooler> CurrentSpooler;
}  // namespace

std::shared_ptr<ISpooler> SpoolerPtr() {
    std::lock_guard Lock(SpoolerMutex);
    // Runs on first use and again after SetSpooler(nullptr), which is how a null replacement
    // brings CUPS back.
    if (!CurrentSpooler) CurrentSpooler = CreateCupsSpooler();
    return CurrentSpooler;
}

ISpooler& Spooler() { return *SpoolerPtr(); }

void SetSpooler(std::shared_ptr<ISpooler> Spooler) {
    std::lock_guard Lock(SpoolerMutex);
    CurrentSpooler = std::move(Spooler);
}
