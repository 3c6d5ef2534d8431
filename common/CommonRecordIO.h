#pragma once
// Writing and reading the records of CommonRecords.h: the walkers over a
// field table and the whole replies and requests built on them, for the
// service and the console alike.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "CommonCommands.h"
#include "CommonRecords.h"

namespace record_detail {

inline void WriteValue(TCommandWriter& Writer, const char* Name, int32_t Value) {
    Writer.WriteInteger(Name, Value);
}
inline void WriteValue(TCommandWriter& Writer, const char* Name, uint32_t Value) {
    Writer.WriteInt64(Name, Value);
}
inline void WriteValue(TCommandWriter& Writer, const char* Name, bool Value) {
    Writer.WriteBool(Name, Value);
}
inline void WriteValue(TCommandWriter& Writer, const char* Name, const std::string& Value) {
    Writer.WriteString(Name, Value);
}
inline void WriteValue(TCommandWriter& Writer, const char* Name, TDateTime Value) {
    Writer.WriteDateTime(Name, Value);
}
inline void WriteValue(TCommandWriter& Writer, const char* Name, TCurrency Value) {
    Writer.WriteCurrency(Name, Value);
}

// Where is the element's name or the child FindChildren found.
template <typename TWhere>
void ReadValue(const TCommandReader& Reader, TWhere Where, int32_t& Value) {
    Value = Reader.ReadInteger(Where);
}
template <typename TWhere>
void ReadValue(const TCommandReader& Reader, TWhere Where, uint32_t& Value) {
    Value = static_cast<uint32_t>(Reader.ReadInt64(Where));
}
template <typename TWhere>
void ReadValue(const TCommandReader& Reader, TWhere Where, bool& Value) {
    Value = Reader.ReadBool(Where);
}
template <typename TWhere>
void ReadValue(const TCommandReader& Reader, TWhere Where, std::string& Value) {
    Value = Reader.ReadString(Where);
}
template <typename TWhere>
void ReadValue(const TCommandReader& Reader, TWhere Where, TDateTime& Value) {
    Value = Reader.ReadDateTime(Where);
}
template <typename TWhere>
void ReadValue(const TCommandReader& Reader, TWhere Where, TCurrency& Value) {
    Value = Reader.ReadCurrency(Where);
}

// Calls Action with the field's member pointer, typed. A chain of tests
// rather than std::visit: on a table the compiler sees whole, the other
// types' branches fold away instead of being compiled against the record.
template <typename TRecord, typename TAction>
void WithMember(const TRecordMember<TRecord>& Member, TAction&& Action) {
    if (auto* Int = std::get_if<int32_t TRecord::*>(&Member))
        Action(*Int);
    else if (auto* Unsigned = std::get_if<uint32_t TRecord::*>(&Member))
        Action(*Unsigned);
    else if (auto* Flag = std::get_if<bool TRecord::*>(&Member))
        Action(*Flag);
    else if (auto* Text = std::get_if<std::string TRecord::*>(&Member))
        Action(*Text);
    else if (auto* Date = std::get_if<TDateTime TRecord::*>(&Member))
        Action(*Date);
    else if (auto* Money = std::get_if<TCurrency TRecord::*>(&Member))
        Action(*Money);
}

}  // namespace record_detail

// Every field of the record, in table order, under the current element.
template <typename TRecord, size_t N>
void WriteFields(TCommandWriter& Writer, const TRecordFields<TRecord, N>& Fields, const TRecord& Record) {
    for (const TRecordField<TRecord>& Field : Fields)
        record_detail::WithMember(Field.Member, [&](auto Member) {
            record_detail::WriteValue(Writer, Field.Name, Record.*Member);
        });
}

// The fields a request carries, in their request places.
template <typename TRecord, size_t N>
void WriteRequestFields(TCommandWriter& Writer, const TRecordFields<TRecord, N>& Fields,
                        const TRecord& Record) {
    for (int Place = 0; Place < static_cast<int>(N); ++Place)
        for (const TRecordField<TRecord>& Field : Fields)
            if (Field.RequestPlace == Place)
                record_detail::WithMember(Field.Member, [&](auto Member) {
                    record_detail::WriteValue(Writer, Field.Name, Record.*Member);
                });
}

// Every field of the table from the current element.
// The elements are found in one walk over the children rather than one
// search per field.
template <typename TRecord, size_t N>
void ReadFields(const TCommandReader& Reader, const TRecordFields<TRecord, N>& Fields, TRecord& Record) {
    std::array<const char*, N> Names;
    for (size_t I = 0; I < N; ++I) Names[I] = Fields[I].Name;
    std::array<TXMLChild, N> Found;
    Reader.FindChildren(Names.data(), N, Found.data());
    for (size_t I = 0; I < N; ++I)
        record_detail::WithMember(Fields[I].Member, [&](auto Member) {
            record_detail::ReadValue(Reader, Found[I], Record.*Member);
        });
}

// The fields a request carries, from the current element; the others keep
// their values.
template <typename TRecord, size_t N>
void ReadRequestFields(const TCommandReader& Reader, const TRecordFields<TRecord, N>& Fields,
                       TRecord& Record) {
    for (const TRecordField<TRecord>& Field : Fields)
        if (Field.RequestPlace != ReplyOnly)
            record_detail::WithMember(Field.Member, [&](auto Member) {
                record_detail::ReadValue(Reader, Field.Name, Record.*Member);
            });
}

// One child element named Element holding the record's fields.
template <typename TRecord, size_t N>
void WriteRecord(TCommandWriter& Writer, const char* Element, const TRecordFields<TRecord, N>& Fields,
                 const TRecord& Record) {
    TXMLSavePointGuard Restore(Writer);
    Writer.AddNode(Element);
    WriteFields(Writer, Fields, Record);
}

// A record from each child element of the current element, in their order.
template <typename TRecord, size_t N>
std::vector<TRecord> ReadRecords(TCommandReader& Reader, const TRecordFields<TRecord, N>& Fields) {
    std::vector<TRecord> Records;
    const int Count = Reader.ItemCount();
    Records.reserve(static_cast<size_t>(Count));
    for (int I = 0; I < Count; ++I) {
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode(I);
        ReadFields(Reader, Fields, Records.emplace_back());
    }
    return Records;
}

// ---------------------------------------------------------------------------
// Whole replies and requests, for both sides. Writers append under the
// current element (the reply's "data" or the request's "args"); readers read
// the current element, as it is after the request helpers selected the
// reply's data or the service selected the request's arguments.

void WritePrinter(TCommandWriter& Writer, const TPrinterRecord& Printer);
// One printer: the current element.
TPrinterRecord ReadPrinter(TCommandReader& Reader);
std::vector<TPrinterRecord> ReadPrinters(TCommandReader& Reader);

void WriteSystemPrinter(TCommandWriter& Writer, const TSystemPrinterRecord& Printer);
std::vector<TSystemPrinterRecord> ReadSystemPrinters(TCommandReader& Reader);

// One printer's section of the queue reply.
void WriteQueue(TCommandWriter& Writer, const TQueueRecord& Queue);
// Every printer's section; a section without a "jobs" element has no jobs.
std::vector<TQueueRecord> ReadQueue(TCommandReader& Reader);

void WriteHistoryRecord(TCommandWriter& Writer, const THistoryRecord& Record);
std::vector<THistoryRecord> ReadHistory(TCommandReader& Reader);

void WriteUsageRecord(TCommandWriter& Writer, const TUsageRecord& Record);
std::vector<TUsageRecord> ReadUsage(TCommandReader& Reader);

void WriteReport(TCommandWriter& Writer, const TReportRecord& Report);
std::vector<TReportRecord> ReadReports(TCommandReader& Reader);

void WriteAlert(TCommandWriter& Writer, const TAlertRecord& Alert);
std::vector<TAlertRecord> ReadAlerts(TCommandReader& Reader);

void WriteSchedule(TCommandWriter& Writer, const TScheduleRecord& Schedule);
std::vector<TScheduleRecord> ReadSchedules(TCommandReader& Reader);

void WriteEvent(TCommandWriter& Writer, const TEventRecord& Event);
std::vector<TEventRecord> ReadEvents(TCommandReader& Reader);

// Single records under the current element: requests and small replies
// (ReadRecord(Reader, PauseReplyFields).Paused). Definitions sent to the
// service go with WriteRequestFields, in their request order.
template <typename TRecord, size_t N>
TRecord ReadRecord(const TCommandReader& Reader, const TRecordFields<TRecord, N>& Fields) {
    TRecord Record;
    ReadFields(Reader, Fields, Record);
    return Record;
}

// A definition as the add and modify requests carry it.
template <typename TRecord, size_t N>
TRecord ReadRequest(const TCommandReader& Reader, const TRecordFields<TRecord, N>& Fields) {
    TRecord Record;
    ReadRequestFields(Reader, Fields, Record);
    return Record;
}

void WriteChargingRequest(TCommandWriter& Writer, const TChargingRequest& Request);
TChargingRequest ReadChargingRequest(const TCommandReader& Reader);
