/*
 * Parses a reply document with expat as it arrives and, without building a tree, hands each child
 * of the first second-level "data" element to the record action when that child closes. It also
 * keeps the texts of "command" and of the first "status"'s "value" and "message". The static
 * handlers get the object back from the parser's user data and forward to OnStart, OnEnd and
 * OnText. Those three track the depth, the open second-level section and the single element being
 * collected (FTarget). Ordinary text is buffered in FPiece and moved into the field at each tag,
 * comment or CDATA start, so white-space-only pieces drop out. Feed may be called any number of
 * times with any slices, then Finish once.
 */
#include "CommonXmlRecordStream.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "CommonException.h"

// Owns the expat handle and frees it when the stream is destroyed; copying is deleted so the
// handle never has two owners.
struct TXMLRecordStream::TParser {
    XML_Parser Parser;
    explicit TParser(XML_Parser P) : Parser(P) {}
    ~TParser() { XML_ParserFree(Parser); }
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;
};

namespace {

// Returns true for an empty string too; only space, tab, CR and LF count as white.
bool IsWhiteText(const std::string& Text) {
    for (char C : Text)
        if (C != ' ' && C != '\t' && C != '\r' && C != '\n') return false;
    return true;
}

}  // namespace

// FFields is sized from the names before the body runs, so a field's index is always its name's
// index. The handlers get this object as user data, so it must stay at this address while parsing.
TXMLRecordStream::TXMLRecordStream(std::vector<std::string> Names, TRecordAction OnRecord)
    : FNames(std::move(Names)), FOnRecord(std::move(OnRecord)), FFields(FNames.size()) {
    XML_Parser Parser = XML_ParserCreate(nullptr);
    // XML_ParserCreate returns null only when it cannot allocate.
    if (!Parser) throw std::bad_alloc();
    FParser = std::make_unique<TParser>(Parser);
    XML_SetUserData(Parser, this);
    XML_SetElementHandler(Parser, &TXMLRecordStream::StartElement, &TXMLRecordStream::EndElement);
    XML_SetCharacterDataHandler(Parser, &TXMLRecordStream::Characters);
    XML_SetCdataSectionHandler(Parser, &TXMLRecordStream::StartCdata, &TXMLRecordStream::EndCdata);
    XML_SetCommentHandler(Parser, &TXMLRecordStream::Comment);
}

TXMLRecordStream::~TXMLRecordStream() = default;

// Expat accepts a new encoding only before parsing starts, so this must come before the first
// Feed.
void TXMLRecordStream::ForceUtf8() { XML_SetEncoding(FParser->Parser, "UTF-8"); }

// The handlers run inside the C parser: nothing may leave them as an
// exception. A failure stops the parser and Feed raises it.
namespace {

// Only the first failure's text is kept, so a later failure cannot replace the reason.
template <class TWork>
void Guarded(std::string& Fatal, TWork&& Work) {
    try {
        Work();
    } catch (const std::exception& Error) {
        if (Fatal.empty()) Fatal = Error.what();
    }
}

}  // namespace

void TXMLRecordStream::StartElement(void* Data, const char* Name, const char** /*Attributes*/) {
    auto* Self = static_cast<TXMLRecordStream*>(Data);
    Guarded(Self->FFatal, [&] { Self->OnStart(Name); });
    // Stopping with XML_FALSE aborts rather than suspends, so the running XML_Parse fails and
    // RaiseParseError raises FFatal.
    if (!Self->FFatal.empty()) XML_StopParser(Self->FParser->Parser, XML_FALSE);
}

void TXMLRecordStream::EndElement(void* Data, const char* /*Name*/) {
    auto* Self = static_cast<TXMLRecordStream*>(Data);
    Guarded(Self->FFatal, [&] { Self->OnEnd(); });
    if (!Self->FFatal.empty()) XML_StopParser(Self->FParser->Parser, XML_FALSE);
}

void TXMLRecordStream::Characters(void* Data, const char* Text, int Length) {
    auto* Self = static_cast<TXMLRecordStream*>(Data);
    Guarded(Self->FFatal, [&] { Self->OnText(Text, Length); });
    if (!Self->FFatal.empty()) XML_StopParser(Self->FParser->Parser, XML_FALSE);
}

void TXMLRecordStream::StartCdata(void* Data) {
    auto* Self = static_cast<TXMLRecordStream*>(Data);
    // Text before the section is closed off as its own piece, because CDATA text goes straight
    // into the field and must not be judged by the white-space test.
    Guarded(Self->FFatal, [&] { Self->FlushPiece(); });
    Self->FInCdata = true;
}

void TXMLRecordStream::EndCdata(void* Data) {
    auto* Self = static_cast<TXMLRecordStream*>(Data);
    Self->FInCdata = false;
}

void TXMLRecordStream::Comment(void* Data, const char* /*Text*/) {
    auto* Self = static_cast<TXMLRecordStream*>(Data);
    // A comment splits the surrounding text, and each piece is kept or dropped on its own. In "\n
    // <!--x-->text", "\n  " is dropped and "text" is kept.
    Guarded(Self->FFatal, [&] { Self->FlushPiece(); });
}

// Depth 1 is the root, 2 a section, 3 a record or a status child, and 4 a record field. Collect
// makes a field the target at the current depth, so text inside nested children never reaches it.
void TXMLRecordStream::OnStart(const char* Name) {
    FlushPiece();
    ++FDepth;
    auto Collect = [this](TField& Field) {
        Field.Present = true;
        FTarget = {&Field, FDepth};
    };
    if (FDepth == 1) {
        FRootSeen = true;
        // FRootSeen is set before the name check, so RaiseParseError can tell a wrong root from a
        // document with no elements.
        if (std::strcmp(Name, "root") != 0) throw EStreamError("Invalid root node");
    } else if (FDepth == 2) {
        // Anything not taken below stays section 3, which collects nothing; a second "data" or
        // "status" therefore changes nothing.
        FSection = 3;
        if (std::strcmp(Name, "data") == 0 && !FHasData) {
            FSection = 1;
            FHasData = true;
        } else if (std::strcmp(Name, "status") == 0 && !FHasStatus) {
            FSection = 2;
            FHasStatus = true;
        } else if (std::strcmp(Name, "command") == 0 && !FCommandField.Present) {
            Collect(FCommandField);
        }
    } else if (FDepth == 3) {
        if (FSection == 1) {
            // Every depth-3 child of data is a record, whatever its name. Resetting here makes a
            // field missing from this record read as absent with empty text, whatever the previous
            // record or the action left in it.
            FInRecord = true;
            for (TField& Field : FFields) {
                Field.Text.clear();
                Field.Present = false;
            }
            FExpected = 0;
        } else if (FSection == 2) {
            if (std::strcmp(Name, "value") == 0 && !FStatusValue.Present)
                Collect(FStatusValue);
            else if (std::strcmp(Name, "message") == 0 && !FStatusMessage.Present)
                Collect(FStatusMessage);
        }
    } else if (FDepth == 4 && FInRecord) {
        // Fields come in table order: the one after the last found first.
        const size_t Count = FNames.size();
        // Slot == Count means no match. With names {id, name, size}, "id" sets FExpected to 1, so
        // "name" matches without a scan. A repeated "id" is then found by the scan but not
        // collected again, and FExpected drops back to 1. If a name appears twice in FNames, the
        // scan stops at the first.
        size_t Slot = Count;
        if (FExpected < Count && FNames[FExpected] == Name) {
            Slot = FExpected;
        } else {
            for (size_t I = 0; I < Count && Slot == Count; ++I)
                if (FNames[I] == Name) Slot = I;
        }
        if (Slot < Count) {
            FExpected = Slot + 1;
            if (!FFields[Slot].Present) Collect(FFields[Slot]);
        }
    }
}

// The piece is flushed before the target is cleared, so text ending at this closing tag still
// reaches its field. FDepth is still the closing element's depth until the last step.
void TXMLRecordStream::OnEnd() {
    FlushPiece();
    if (FTarget.Field && FDepth == FTarget.Depth) FTarget = {};
    // The record is delivered after its last field closed and was flushed, so the action sees
    // complete texts.
    if (FDepth == 3 && FInRecord) {
        FInRecord = false;
        DeliverRecord();
    }
    // Leaving a section makes section 0 the state until the next second-level element opens.
    if (FDepth == 2) FSection = 0;
    --FDepth;
}

void TXMLRecordStream::OnText(const char* Text, int Length) {
    // Text counts only at the target's own depth. Ordinary text waits in FPiece for the
    // white-space test, while CDATA text goes straight into the field.
    if (!FTarget.Field || FDepth != FTarget.Depth) return;
    std::string& Out = FInCdata ? FTarget.Field->Text : FPiece;
    if (Length == 1 && *Text == '\n') {
        // The parser reports every line end as LF; the tree reader keeps
        // them as they travel (the writer sends CR LF).
        int Offset = 0;
        int Size = 0;
        // The input context is the raw buffer around the current event, and the byte count is how
        // many raw bytes this LF came from. Two bytes CR LF give "\r\n", and one byte CR gives a
        // lone "\r". Otherwise the LF is kept as reported; a null context also falls through to
        // that.
        const char* Raw = XML_GetInputContext(FParser->Parser, &Offset, &Size);
        const int RawCount = XML_GetCurrentByteCount(FParser->Parser);
        if (Raw && Offset < Size && Raw[Offset] == '\r') {
            if (RawCount == 2 && Offset + 1 < Size && Raw[Offset + 1] == '\n') {
                Out += "\r\n";
                return;
            }
            if (RawCount == 1) {
                Out += '\r';
                return;
            }
        }
    }
    Out.append(Text, static_cast<size_t>(Length));
}

void TXMLRecordStream::FlushPiece() {
    if (FPiece.empty()) return;
    // Pieces are only filled while a target is set, so this drops nothing but white space.
    if (FTarget.Field && !IsWhiteText(FPiece)) FTarget.Field->Text += FPiece;
    FPiece.clear();
}

void TXMLRecordStream::DeliverRecord() {
    // After a failed action, later records are skipped but parsing continues to the end of the
    // document.
    if (!FReadError.empty()) return;
    try {
        FOnRecord(FFields);
    } catch (const std::exception& Error) {
        // An empty what() is replaced by fixed text, so ReadError is never empty after a failure,
        // which the check above relies on.
        FReadError = *Error.what() ? Error.what() : "The record cannot be read";
    }
}

// A handler's failure takes precedence over expat's code, which after an abort says only that
// parsing was aborted.
void TXMLRecordStream::RaiseParseError() {
    if (!FFatal.empty()) throw EStreamError(FFatal);
    XML_Parser Parser = FParser->Parser;
    const XML_Error Code = XML_GetErrorCode(Parser);
    // An empty document reports the same text as a wrongly named root.
    if (Code == XML_ERROR_NO_ELEMENTS && !FRootSeen) throw EStreamError("Invalid root node");
    throw EStreamError(std::string(XML_ErrorString(Code)) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(Parser)) + ", column " +
                       std::to_string(XML_GetCurrentColumnNumber(Parser)));
}

// Each slice is parsed as not final, so a chunk may end in the middle of a tag or character.
// Slices of at most INT_MAX / 2 bytes keep the length within expat's int.
void TXMLRecordStream::Feed(std::string_view Chunk) {
    if (!FFatal.empty()) throw EStreamError(FFatal);
    while (!Chunk.empty()) {
        const size_t Part = std::min(Chunk.size(), size_t{INT_MAX / 2});
        // An empty Feed leaves FFed false, so Finish still reports an empty stream.
        FFed = true;
        if (XML_Parse(FParser->Parser, Chunk.data(), static_cast<int>(Part), XML_FALSE) != XML_STATUS_OK)
            RaiseParseError();
        Chunk.remove_prefix(Part);
    }
}

void TXMLRecordStream::Finish() {
    if (!FFed) throw EStreamError("XML stream is empty");
    if (!FFatal.empty()) throw EStreamError(FFatal);
    // The final call with no bytes lets expat report unclosed elements or a missing root.
    if (XML_Parse(FParser->Parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK) RaiseParseError();
}
