#include "Spooler.h"

#include <mutex>

#include "CupsSpooler.h"

ESpoolerError::ESpoolerError(int code, const std::string& text) : Exception(text), FCode(code), FText(text) {}

bool TLookBack::Covers(uint32_t jobId, std::time_t created, std::time_t completed) const {
    if (Since > 0 && (created >= Since || completed >= Since)) return true;
    return AfterJob > 0 && jobId > AfterJob && (created >= Floor || completed >= Floor);
}

TNotifyEntry TNotifyEntry::Num(uint16_t type, uint16_t field, uint32_t id, uint32_t number) {
    TNotifyEntry e;
    e.Type = type;
    e.Field = field;
    e.Id = id;
    e.Number = number;
    return e;
}

TNotifyEntry TNotifyEntry::Str(uint16_t type, uint16_t field, uint32_t id, std::optional<std::string> text) {
    TNotifyEntry e;
    e.Type = type;
    e.Field = field;
    e.Id = id;
    e.String = std::move(text);
    return e;
}

TNotifyEntry TNotifyEntry::Dev(uint32_t jobId, std::optional<TDevMode> devMode) {
    TNotifyEntry e;
    e.Type = JOB_NOTIFY_TYPE;
    e.Field = JOB_NOTIFY_FIELD_DEVMODE;
    e.Id = jobId;
    e.DevMode = devMode;
    return e;
}

namespace {
std::mutex SpoolerMutex;
std::shared_ptr<ISpooler> CurrentSpooler;
}  // namespace

std::shared_ptr<ISpooler> SpoolerPtr() {
    std::lock_guard lock(SpoolerMutex);
    if (!CurrentSpooler) CurrentSpooler = CreateCupsSpooler();
    return CurrentSpooler;
}

ISpooler& Spooler() { return *SpoolerPtr(); }

void SetSpooler(std::shared_ptr<ISpooler> spooler) {
    std::lock_guard lock(SpoolerMutex);
    CurrentSpooler = std::move(spooler);
}
