#pragma once
// A command reply read while it is parsed, without a document tree: the
// records under "data" are handed on one at a time as their elements end,
// and the header ("command", "status") is kept as text. A long history is
// then never held as a tree of some hundred megabytes.
//
// The texts read as TXMLReader reads them: an element's own text pieces
// joined (white-space-only pieces dropped, CDATA kept), line ends as they
// travel, the first of a repeated field counts, a missing one is absent.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TXMLRecordStream {
public:
    struct TField {
        std::string Text;
        bool Present = false;
    };
    // Gets the record's fields in the order of the names; may take the texts.
    // What it throws ends the records: the first error is kept as ReadError
    // and later records are skipped, the document is still read to its end.
    using TRecordAction = std::function<void(std::vector<TField>& Fields)>;

    TXMLRecordStream(std::vector<std::string> Names, TRecordAction OnRecord);
    ~TXMLRecordStream();
    TXMLRecordStream(const TXMLRecordStream&) = delete;
    TXMLRecordStream& operator=(const TXMLRecordStream&) = delete;

    // Reads the document in UTF-8 whatever it declares (it was converted).
    void ForceUtf8();
    // The next piece of the document, cut anywhere. Malformed XML raises
    // EStreamError with the parser's text and line; the records handed on
    // before it stay handed on.
    void Feed(std::string_view Chunk);
    // The document has ended: raises EStreamError when it is incomplete,
    // "XML stream is empty" when nothing came, "Invalid root node" when the
    // root is not "root".
    void Finish();

    const std::string& ReadError() const { return FReadError; }
    bool HasData() const { return FHasData; }
    bool HasStatus() const { return FHasStatus; }
    // Texts of "command" and of the first "status"'s "value" and "message".
    const std::string& CommandText() const { return FCommandField.Text; }
    const std::string& StatusValueText() const { return FStatusValue.Text; }
    bool HasStatusValue() const { return FStatusValue.Present; }
    const std::string& StatusMessageText() const { return FStatusMessage.Text; }

private:
    struct TParser;
    // The element whose text is being collected (a field or a header value).
    struct TTarget {
        TField* Field = nullptr;
        int Depth = 0;
    };
    static void StartElement(void* Data, const char* Name, const char** Attributes);
    static void EndElement(void* Data, const char* Name);
    static void Characters(void* Data, const char* Text, int Length);
    static void StartCdata(void* Data);
    static void EndCdata(void* Data);
    static void Comment(void* Data, const char* Text);
    void OnStart(const char* Name);
    void OnEnd();
    void OnText(const char* Text, int Length);
    // Ends the current piece of text: kept unless it is white space only.
    void FlushPiece();
    void DeliverRecord();
    void RaiseParseError();

    std::vector<std::string> FNames;
    TRecordAction FOnRecord;
    std::unique_ptr<TParser> FParser;
    std::vector<TField> FFields;
    size_t FExpected = 0;
    int FDepth = 0;
    // Which depth-2 element is open: 0 none, 1 data, 2 first status, 3 other.
    int FSection = 0;
    bool FInRecord = false;
    bool FHasData = false;
    bool FHasStatus = false;
    bool FInCdata = false;
    bool FFed = false;
    bool FRootSeen = false;
    TTarget FTarget;
    std::string FPiece;
    TField FCommandField;
    TField FStatusValue;
    TField FStatusMessage;
    std::string FReadError;
    std::string FFatal;  // a failure inside a handler (memory), raised by Feed
};
