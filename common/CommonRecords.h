#pragma once
// Every record that crosses the intercom, each described once as a table of
// its fields: the member, its element name and, through the member's type,
// how it travels. The service's command handlers and the console walk the
// same tables, in their order, to write and to read; a missing element reads
// as the empty value of its type (0, "", false), as TXMLReader gives it.
//
// Member types and the writes they select: int32_t an integer, uint32_t a
// 64-bit integer, bool a Boolean, std::string a string, TDateTime a date and
// time, TCurrency a currency (a float of the amount).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "CommonCurrency.h"
#include "CommonDateTime.h"

// ---------------------------------------------------------------------------
// Field tables (walked by CommonRecordIO.h)

template <typename TRecord>
using TRecordMember = std::variant<int32_t TRecord::*, uint32_t TRecord::*, bool TRecord::*,
                                   std::string TRecord::*, TDateTime TRecord::*, TCurrency TRecord::*>;

// A field of a definition that the add and modify requests do not carry.
inline constexpr int ReplyOnly = -1;

template <typename TRecord>
struct TRecordField {
    const char* Name;
    TRecordMember<TRecord> Member;
    // Definitions (reports, alerts, schedules) travel in one order in the
    // list reply and in another in the add and modify requests: the field's
    // place in those requests, or ReplyOnly. Every other record travels in
    // table order both ways and leaves it.
    int RequestPlace = ReplyOnly;
};

template <typename TRecord, size_t N>
using TRecordFields = std::array<TRecordField<TRecord>, N>;

// A base's member as a member of the record that extends the base.
template <typename TDerived, typename TValue, typename TBase>
constexpr TValue TDerived::*AsDerivedMember(TValue TBase::*Member) {
    return Member;
}

// The table of a record that extends another: the base's fields (the same
// elements in the same order), then its own.
template <typename TDerived, typename TBase, size_t N, size_t M>
constexpr TRecordFields<TDerived, N + M> ExtendedFields(const TRecordFields<TBase, N>& Base,
                                                        const TRecordFields<TDerived, M>& Own) {
    TRecordFields<TDerived, N + M> All{};
    for (size_t I = 0; I < N; ++I) {
        All[I].Name = Base[I].Name;
        All[I].RequestPlace = Base[I].RequestPlace;
        All[I].Member = std::visit(
            [](auto Member) -> TRecordMember<TDerived> { return AsDerivedMember<TDerived>(Member); },
            Base[I].Member);
    }
    for (size_t I = 0; I < M; ++I) All[N + I] = Own[I];
    return All;
}

// ---------------------------------------------------------------------------
// The records

// The printer identifier meaning "all printers".
constexpr int32_t AllPrinters = -1;

// A printer's four rates; in the printer list under "costs", in the
// charging-options request beside the printer.
struct TCosts {
    TCurrency BaseCost;
    TCurrency ColorCost;
    TCurrency LargeCost;
    TCurrency DuplexCost;
    bool operator==(const TCosts&) const = default;
};
inline constexpr TRecordFields<TCosts, 4> CostFields{{
    {"basecost", &TCosts::BaseCost},
    {"colorcost", &TCosts::ColorCost},
    {"largecost", &TCosts::LargeCost},
    {"duplexcost", &TCosts::DuplexCost},
}};

// A monitored printer in the printer list ("printer" elements).
struct TPrinterRecord {
    int32_t PrinterID = 0;
    std::string PrinterName;
    bool Active = false;
    bool Paused = false;
    TCosts Costs;
    bool operator==(const TPrinterRecord&) const = default;
};
inline constexpr TRecordFields<TPrinterRecord, 4> PrinterFields{{
    {"id", &TPrinterRecord::PrinterID},
    {"name", &TPrinterRecord::PrinterName},
    {"active", &TPrinterRecord::Active},
    {"paused", &TPrinterRecord::Paused},
}};
inline constexpr const char* PrinterElement = "printer";
inline constexpr const char* CostsElement = "costs";

// A print queue of the print server, as the add-printer dialog lists them
// ("printer" elements).
struct TSystemPrinterRecord {
    std::string Name;
    bool operator==(const TSystemPrinterRecord&) const = default;
};
inline constexpr TRecordFields<TSystemPrinterRecord, 1> SystemPrinterFields{{
    {"name", &TSystemPrinterRecord::Name},
}};

// A job waiting in a live queue; the queue reply holds a "printer" element per
// printer with its "id" and its "jobs".
struct TQueueJobRecord {
    uint32_t JobID = 0;
    std::string UserName;
    std::string CompName;
    std::string DocumentTitle;
    std::string Status;
    uint32_t TotalPages = 0;
    uint32_t PrintedPages = 0;
    TDateTime Submitted = 0;
    uint32_t Position = 0;
    uint32_t Priority = 0;
    std::string DataType;
    bool operator==(const TQueueJobRecord&) const = default;
};
inline constexpr TRecordFields<TQueueJobRecord, 11> QueueJobFields{{
    {"id", &TQueueJobRecord::JobID},
    {"user", &TQueueJobRecord::UserName},
    {"comp", &TQueueJobRecord::CompName},
    {"title", &TQueueJobRecord::DocumentTitle},
    {"status", &TQueueJobRecord::Status},
    {"total", &TQueueJobRecord::TotalPages},
    {"printed", &TQueueJobRecord::PrintedPages},
    {"submitted", &TQueueJobRecord::Submitted},
    {"position", &TQueueJobRecord::Position},
    {"priority", &TQueueJobRecord::Priority},
    {"datatype", &TQueueJobRecord::DataType},
}};
inline constexpr const char* QueueJobElement = "job";
inline constexpr const char* QueueJobsElement = "jobs";

struct TQueueRecord {
    int32_t PrinterID = 0;
    std::vector<TQueueJobRecord> Jobs;
    bool operator==(const TQueueRecord&) const = default;
};
inline constexpr TRecordFields<TQueueRecord, 1> QueueFields{{
    {"id", &TQueueRecord::PrinterID},
}};

// A printed job of the history ("job" elements).
struct THistoryRecord {
    std::string UserName;
    std::string CompName;
    std::string DocumentTitle;
    TDateTime PrintDate = 0;
    TCurrency Cost;
    int32_t ID = 0;
    int32_t PageCount = 0;
    int32_t Copies = 0;
    int32_t PageWidth = 0;
    int32_t PageHeight = 0;
    int32_t PrinterID = 0;
    bool Color = false;
    bool Duplex = false;
    bool operator==(const THistoryRecord&) const = default;
};
inline constexpr TRecordFields<THistoryRecord, 13> HistoryFields{{
    {"id", &THistoryRecord::ID},
    {"user", &THistoryRecord::UserName},
    {"comp", &THistoryRecord::CompName},
    {"title", &THistoryRecord::DocumentTitle},
    {"date", &THistoryRecord::PrintDate},
    {"pages", &THistoryRecord::PageCount},
    {"copies", &THistoryRecord::Copies},
    {"color", &THistoryRecord::Color},
    {"duplex", &THistoryRecord::Duplex},
    {"width", &THistoryRecord::PageWidth},
    {"height", &THistoryRecord::PageHeight},
    {"cost", &THistoryRecord::Cost},
    {"pid", &THistoryRecord::PrinterID},
}};
inline constexpr const char* HistoryElement = "job";

// One group of the grouped usage ("item" elements).
struct TUsageRecord {
    std::string GroupField;
    int32_t Jobs = 0;
    int32_t Color = 0;
    int32_t Duplex = 0;
    int32_t Pages = 0;
    TCurrency Cost;
    bool operator==(const TUsageRecord&) const = default;
};
inline constexpr TRecordFields<TUsageRecord, 6> UsageFields{{
    {"group", &TUsageRecord::GroupField},
    {"jobs", &TUsageRecord::Jobs},
    {"color", &TUsageRecord::Color},
    {"duplex", &TUsageRecord::Duplex},
    {"pages", &TUsageRecord::Pages},
    {"cost", &TUsageRecord::Cost},
}};
inline constexpr const char* UsageElement = "item";

// The history request: which printer (AllPrinters: every one), how many rows
// (negative: no limit) and the date range (none when both are 0).
struct THistoryRequest {
    int32_t PrinterID = AllPrinters;
    int32_t Rows = -1;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool operator==(const THistoryRequest&) const = default;
};
inline constexpr TRecordFields<THistoryRequest, 4> HistoryRequestFields{{
    {"printer_id", &THistoryRequest::PrinterID},
    {"rows", &THistoryRequest::Rows},
    {"date_from", &THistoryRequest::DateFrom},
    {"date_to", &THistoryRequest::DateTo},
}};

// The grouped-usage request: the history request's filter with the report
// type (what the rows are grouped by) and the sort.
struct TUsageRequest {
    int32_t PrinterID = AllPrinters;
    int32_t Rows = -1;
    int32_t Type = 0;
    int32_t Sort = 0;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool operator==(const TUsageRequest&) const = default;
};
inline constexpr TRecordFields<TUsageRequest, 6> UsageRequestFields{{
    {"printer_id", &TUsageRequest::PrinterID},
    {"rows", &TUsageRequest::Rows},
    {"type", &TUsageRequest::Type},
    {"sort", &TUsageRequest::Sort},
    {"date_from", &TUsageRequest::DateFrom},
    {"date_to", &TUsageRequest::DateTo},
}};

// A report definition ("report" elements); the add and modify requests carry
// the same fields in another order.
struct TReportRecord {
    int32_t ID = 0;
    std::string Name;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    int32_t Type = 0;
    int32_t Period = 0;
    bool Ungrouped = false;
    int32_t Sort = 0;
    int32_t Rows = 0;
    int32_t PrinterID = AllPrinters;
    bool Chart = false;  // an HTML report carries its chart as an image
    bool Site = false;   // runs over every server of the central store
    bool operator==(const TReportRecord&) const = default;
};
inline constexpr TRecordFields<TReportRecord, 12> ReportFields{{
    {"id", &TReportRecord::ID, 0},
    {"name", &TReportRecord::Name, 1},
    {"type", &TReportRecord::Type, 2},
    {"period", &TReportRecord::Period, 3},
    {"ungrouped", &TReportRecord::Ungrouped, 4},
    {"sort", &TReportRecord::Sort, 5},
    {"rows", &TReportRecord::Rows, 6},
    {"printer_id", &TReportRecord::PrinterID, 9},
    {"date_from", &TReportRecord::DateFrom, 7},
    {"date_to", &TReportRecord::DateTo, 8},
    {"chart", &TReportRecord::Chart, 10},
    {"site", &TReportRecord::Site, 11},
}};
inline constexpr const char* ReportElement = "report";

// An alert definition ("alert" elements); the requests carry the same order.
struct TAlertRecord {
    int32_t ID = 0;
    std::string Name;
    int32_t Type = 0;
    std::string Value;
    int32_t Action = 0;
    std::string Target;
    int32_t PrinterID = AllPrinters;
    bool operator==(const TAlertRecord&) const = default;
};
inline constexpr TRecordFields<TAlertRecord, 7> AlertFields{{
    {"id", &TAlertRecord::ID, 0},
    {"name", &TAlertRecord::Name, 1},
    {"type", &TAlertRecord::Type, 2},
    {"value", &TAlertRecord::Value, 3},
    {"action", &TAlertRecord::Action, 4},
    {"target", &TAlertRecord::Target, 5},
    {"printer_id", &TAlertRecord::PrinterID, 6},
}};
inline constexpr const char* AlertElement = "alert";

// A schedule definition ("schedule" elements). The due time is the
// service's to compute: the requests do not carry it.
struct TScheduleRecord {
    int32_t ID = 0;
    std::string Name;
    int32_t Frequency = 0;
    int32_t TargetType = 0;
    int32_t Format = 0;
    std::string Target;
    int32_t Offset = 0;
    int32_t ReportID = 0;
    TDateTime Due = 0;
    bool operator==(const TScheduleRecord&) const = default;
};
inline constexpr TRecordFields<TScheduleRecord, 9> ScheduleFields{{
    {"id", &TScheduleRecord::ID, 0},
    {"name", &TScheduleRecord::Name, 1},
    {"freq", &TScheduleRecord::Frequency, 2},
    {"type", &TScheduleRecord::TargetType, 3},
    {"target", &TScheduleRecord::Target, 5},
    {"format", &TScheduleRecord::Format, 4},
    {"due", &TScheduleRecord::Due, ReplyOnly},
    {"offset", &TScheduleRecord::Offset, 6},
    {"report_id", &TScheduleRecord::ReportID, 7},
}};
inline constexpr const char* ScheduleElement = "schedule";

// An entry of the event log ("event" elements); Type is a TLogMessageType.
struct TEventRecord {
    int32_t ID = 0;
    std::string Text;
    TDateTime Date = 0;
    int32_t Type = 0;
    bool operator==(const TEventRecord&) const = default;
};
inline constexpr TRecordFields<TEventRecord, 4> EventFields{{
    {"id", &TEventRecord::ID},
    {"text", &TEventRecord::Text},
    {"date", &TEventRecord::Date},
    {"type", &TEventRecord::Type},
}};
inline constexpr const char* EventElement = "event";

// What the service tells about itself.
struct TRuntimeInfo {
    std::string Version;
    bool operator==(const TRuntimeInfo&) const = default;
};
inline constexpr TRecordFields<TRuntimeInfo, 1> RuntimeInfoFields{{
    {"version", &TRuntimeInfo::Version},
}};

// The small requests and replies of the commands on one item.

// A command on one printer (delete, queue, pause, purge).
struct TPrinterRequest {
    int32_t PrinterID = 0;
    bool operator==(const TPrinterRequest&) const = default;
};
inline constexpr TRecordFields<TPrinterRequest, 1> PrinterRequestFields{{
    {"printer_id", &TPrinterRequest::PrinterID},
}};

// Adding a printer: the print server's queue name.
struct TAddPrinterRequest {
    std::string PrinterName;
    bool operator==(const TAddPrinterRequest&) const = default;
};
inline constexpr TRecordFields<TAddPrinterRequest, 1> AddPrinterRequestFields{{
    {"printer", &TAddPrinterRequest::PrinterName},
}};

// A command on one queued job; the job identifier travels as its 32-bit pattern.
struct TJobRequest {
    int32_t PrinterID = 0;
    int32_t JobID = 0;
    bool operator==(const TJobRequest&) const = default;
};
inline constexpr TRecordFields<TJobRequest, 2> JobRequestFields{{
    {"printer_id", &TJobRequest::PrinterID},
    {"job_id", &TJobRequest::JobID},
}};

// New rates for one printer or for all (AllPrinters): the printer, then the
// four rates beside it.
struct TChargingRequest {
    TPrinterRequest Printer;
    TCosts Costs;
    bool operator==(const TChargingRequest&) const = default;
};

// A command on one definition or history entry by its identifier.
struct TItemRequest {
    int32_t ID = 0;
    bool operator==(const TItemRequest&) const = default;
};
inline constexpr TRecordFields<TItemRequest, 1> ItemRequestFields{{
    {"id", &TItemRequest::ID},
}};

// Database maintenance: the jobs of a printer (or all) printed up to and
// including the date are deleted.
struct TCleanupRequest {
    int32_t PrinterID = 0;
    TDateTime Date = 0;
    bool operator==(const TCleanupRequest&) const = default;
};
inline constexpr TRecordFields<TCleanupRequest, 2> CleanupRequestFields{{
    {"printer_id", &TCleanupRequest::PrinterID},
    {"date", &TCleanupRequest::Date},
}};

// The reply to a pause: whether the printer is paused now.
struct TPauseReply {
    bool Paused = false;
    bool operator==(const TPauseReply&) const = default;
};
inline constexpr TRecordFields<TPauseReply, 1> PauseReplyFields{{
    {"paused", &TPauseReply::Paused},
}};

// The reply to a deletion: how many rows went.
struct TDeletedReply {
    int32_t Deleted = 0;
    bool operator==(const TDeletedReply&) const = default;
};
inline constexpr TRecordFields<TDeletedReply, 1> DeletedReplyFields{{
    {"deleted", &TDeletedReply::Deleted},
}};
