#pragma once
// The XML document under every intercom request and reply: one "root" element
// holding elements only (no attributes), written byte for byte by our own
// serialiser and read leniently with pugixml.
//
// Streams are std::string byte buffers owned by the caller; the reader and the
// writer only keep a reference to them.
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "CommonCurrency.h"
#include "CommonDateTime.h"

// The text forms of the typed values (also used by callers that need the exact
// wire form of a value).
std::string XmlIntegerToText(int64_t Value);
std::string XmlFloatToText(double Value);
std::string XmlBoolToText(bool Value);
std::string XmlDateTimeToText(TDateTime Value);
// Conversions back; unreadable text raises EConvertError with the wire texts
// ("'%s' is not a valid integer value", "\"%s\" is not a valid ISO float." ...).
int32_t XmlTextToInteger(std::string_view Text);
int64_t XmlTextToInt64(std::string_view Text);
double XmlTextToFloat(std::string_view Text);
bool XmlTextToBool(std::string_view Text);
TDateTime XmlTextToDateTime(std::string_view Text);

// The text with every invalid UTF-8 sequence (each maximal ill-formed part)
// and every character XML 1.0 does not allow (controls other than tab, LF and
// CR; U+FFFE, U+FFFF) replaced by U+FFFD. Valid text comes back unchanged.
std::string XmlValidText(const std::string& Text);

// Common base of reader and writer: the document, the current element and the
// stack of save points.
class TXMLBaseIO {
public:
    explicit TXMLBaseIO(std::string& AStream);
    virtual ~TXMLBaseIO();
    TXMLBaseIO(const TXMLBaseIO&) = delete;
    TXMLBaseIO& operator=(const TXMLBaseIO&) = delete;

    // The root element becomes current.
    virtual void SelectRoot();
    // Push the current element / pop the last pushed one and make it current.
    // Rollback with nothing pushed raises EStreamError "Empty XML stack".
    virtual void SavePoint();
    virtual void Rollback();
    // Number of save points not yet rolled back.
    virtual size_t SavePointCount() const { return FSavePointList.size(); }

    std::string& Stream() { return FStream; }

protected:
    // Reset the document to a lone empty "root" element, which becomes current.
    void ResetDocument();

    std::string& FStream;  // not owned
    std::unique_ptr<pugi::xml_document> FXMLDoc;
    pugi::xml_node FRootNode;
    pugi::xml_node FCurrNode;
    std::vector<pugi::xml_node> FSavePointList;
};

// Scoped save point: SavePoint on construction, Rollback on every exit path.
class TXMLSavePointGuard {
public:
    explicit TXMLSavePointGuard(TXMLBaseIO& Io) : FIO(Io), FDepth(Io.SavePointCount()) { FIO.SavePoint(); }
    ~TXMLSavePointGuard() {
        // A Clear or a reload in between has already dropped the stack.
        if (FIO.SavePointCount() > FDepth) FIO.Rollback();
    }
    TXMLSavePointGuard(const TXMLSavePointGuard&) = delete;
    TXMLSavePointGuard& operator=(const TXMLSavePointGuard&) = delete;

private:
    TXMLBaseIO& FIO;
    size_t FDepth;
};

class TXMLWriter : public TXMLBaseIO {
public:
    explicit TXMLWriter(std::string& AStream);
    ~TXMLWriter() override;

    void SelectRoot() override;
    void SavePoint() override;
    void Rollback() override;
    size_t SavePointCount() const override { return FSaved.size(); }

    // Empty the stream and reset the document to a lone root, which becomes current.
    void Clear();
    // Append a child element to the current element and make it current.
    void AddNode(const std::string& AName);
    void AddDataNode();  // AddNode("data")
    void AddArgsNode();  // AddNode("args")
    // Serialise the document, appending it to the stream.
    virtual void SaveToStream();

    // Append a child element with the value's text form; the current element stays.
    void WriteString(const std::string& AName, const std::string& AValue);
    void WriteInteger(const std::string& AName, int32_t AValue);
    void WriteFloat(const std::string& AName, double AValue);
    void WriteInt64(const std::string& AName, int64_t AValue);
    void WriteDateTime(const std::string& AName, TDateTime AValue);
    void WriteBool(const std::string& AName, bool AValue);
    // Money travels as a float: the fixed-point value divided by 10000.
    void WriteCurrency(const std::string& AName, TCurrency AValue);

    // Room for ABytes more of document text: a long reply whose size is known
    // beforehand is then not copied each time its buffer would double. Room
    // never written costs address space only.
    void Reserve(size_t ABytes) { FBuffer.reserve(FBuffer.size() + ABytes); }

private:
    // An element whose start tag is written and whose end tag is not yet.
    struct TOpenElement {
        std::string Name;
        uint64_t Serial;
        bool HasContent;  // ">" written: children follow
    };
    // Where the next node goes: an index into FOpen and that element's serial.
    struct TPosition {
        size_t Depth;
        uint64_t Serial;
    };
    void ResetWriter();
    // Closes the elements below the current one and opens a child there.
    void OpenChild(const std::string& AName);
    void CloseDownTo(size_t ADepth);
    void CloseElement(const TOpenElement& AElement, std::string& AOut) const;

    std::string FBuffer;  // the document so far
    std::vector<TOpenElement> FOpen;
    TPosition FCurr{0, 0};
    std::vector<TPosition> FSaved;
    uint64_t FNextSerial = 0;
};

// A child element found by TXMLReader::FindChildren; an empty one reads as a
// missing element.
struct TXMLChild {
    pugi::xml_node Node;
};

class TXMLReader : public TXMLBaseIO {
public:
    explicit TXMLReader(std::string& AStream);

    // Number of child elements of the current element.
    int ItemCount() const;
    // Parse the whole stream; the "root" element becomes current.
    // Raises EStreamError "XML stream is empty", "Invalid root node" or the
    // parser's error text.
    virtual void LoadFromStream();
    // First child element of that name / child element at that index becomes
    // current; else EStreamError "Node \"%s\" is not found".
    void SelectNode(const std::string& AName);
    void SelectNode(int AIndex);
    void SelectData();  // SelectRoot + SelectNode("data")
    void SelectArgs();  // SelectRoot + SelectNode("args")

    // Typed reads of the first child element of that name; the current element
    // stays. A missing element gives the default (empty, 0, false, 0).
    std::string ReadString(const std::string& AName) const;
    int32_t ReadInteger(const std::string& AName) const;
    double ReadFloat(const std::string& AName) const;
    int64_t ReadInt64(const std::string& AName) const;
    TDateTime ReadDateTime(const std::string& AName) const;
    bool ReadBool(const std::string& AName) const;
    // The float times 10000, rounded to nearest, halves to even.
    TCurrency ReadCurrency(const std::string& AName) const;

    // For each of the Count names (all different), the first child element of
    // the current element with that name, or an empty child, found in one
    // pass over the children. A record's fields come in table order, so each
    // child is first compared with the name after the last one found.
    void FindChildren(const char* const* Names, size_t Count, TXMLChild* Found) const;
    // The typed reads above, of a child found by FindChildren.
    std::string ReadString(TXMLChild Child) const;
    int32_t ReadInteger(TXMLChild Child) const;
    double ReadFloat(TXMLChild Child) const;
    int64_t ReadInt64(TXMLChild Child) const;
    TDateTime ReadDateTime(TXMLChild Child) const;
    bool ReadBool(TXMLChild Child) const;
    TCurrency ReadCurrency(TXMLChild Child) const;

    // True when the current element has a child element of that name.
    bool HasNode(const std::string& AName) const;
    // Name of the current element.
    std::string CurrentNodeName() const;

private:
    // Returns false when the child is missing; otherwise its joined text.
    bool FindText(const std::string& AName, std::string& AText) const;

    // The last child found by index and its parent: records are read one after
    // another, so the next lookup goes on from there instead of from the first
    // child (a walk over n records stays linear).
    struct TIndexCursor {
        pugi::xml_node Parent;
        pugi::xml_node Child;
        int Index = 0;
    };
    TIndexCursor FIndexCursor;
};
