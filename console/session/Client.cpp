/*
 * Builds and sends one request on a TCommClient and leaves its reply ready for reading.
 * ExecRequest starts a new request and lets a callback fill the args node. It then sends the
 * request and, on success, selects the reply's data element. ExecCommand turns parallel name and
 * value lists into that callback through WriteArgument, which picks the typed write from the
 * variant's alternative. ForEachItem walks the children of the reader's current element, which
 * after ExecRequest is the data element.
 */
#include "Client.h"

#include "Messages.h"

namespace {

// Writes one argument with the write its kind selects; false for a kind that
// has none.
bool WriteArgument(TCommandWriter& AWriter, const std::string& AName, const TArgValue& AValue) {
    // The branches are chosen at compile time for each alternative of the variant; only int8_t
    // falls through to the final branch.
    return std::visit(
        [&](const auto& V) -> bool {
            using T = std::decay_t<decltype(V)>;
            if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                          std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>) {
                AWriter.WriteInteger(AName, V);
            } else if constexpr (std::is_same_v<T, uint32_t>) {
                // The unsigned value travels as its 32-bit pattern, as the
                // service reads it back with ReadInteger.
                AWriter.WriteInteger(AName, static_cast<int32_t>(V));
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                AWriter.WriteFloat(AName, V);
            } else if constexpr (std::is_same_v<T, TCurrency>) {
                AWriter.WriteCurrency(AName, V);
            } else if constexpr (std::is_same_v<T, TArgDateTime>) {
                AWriter.WriteDateTime(AName, V.Value);
            } else if constexpr (std::is_same_v<T, bool>) {
                AWriter.WriteBool(AName, V);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                AWriter.WriteInt64(AName, V);
            } else if constexpr (std::is_same_v<T, uint64_t>) {
                // The 64-bit pattern is kept, so values above the largest int64_t arrive as
                // negative numbers.
                AWriter.WriteInt64(AName, static_cast<int64_t>(V));
            } else if constexpr (std::is_same_v<T, std::string>) {
                AWriter.WriteString(AName, V);
            } else {
                return false;
            }
            return true;
        },
        AValue);
}

}  // namespace

void ExecCommand(TCommClient& AClient, TXMLCommand ACommand, const std::vector<std::string>& ANames,
                 const std::vector<TArgValue>& AValues) {
    // Checked before any request is started, so a mismatch never reaches the client.
    if (ANames.size() != AValues.size()) throw Exception("Argument names and values do not match");
    ExecRequest(AClient, ACommand, [&](TCommandWriter& Writer) {
        for (size_t I = 0; I < ANames.size(); ++I)
            if (!WriteArgument(Writer, ANames[I], AValues[I])) ShowErrorBox("Argument of unknown type");
    });
}

void ExecRequest(TCommClient& Client, TXMLCommand Command, const TArgsWriter& WriteArgs) {
    // Called before the writer is taken, so the command and arguments go into the new request.
    Client.NewRequest();
    TCommandWriter& Writer = Client.Writer();
    Writer.SetCommand(Command);
    Writer.SelectRoot();
    Writer.AddArgsNode();
    // The args node is added even when WriteArgs is empty.
    if (WriteArgs) WriteArgs(Writer);
    try {
        Client.SendRequest();
    } catch (const ESilentAbort&) {
        throw;
    } catch (const std::exception& Error) {
        if (Client.OnConnectionError()) Client.OnConnectionError()(Error);
        throw;  // the handler returned: the reader holds no valid reply
    }
    Client.Reader().SelectData();
}

void ForEachItem(TCommClient& AClient, const std::function<void(TCommandReader&)>& AAction) {
    TCommandReader& Reader = AClient.Reader();
    const int Count = Reader.ItemCount();
    for (int I = 0; I < Count; ++I) {
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode(I);
        AAction(Reader);
    }
}
