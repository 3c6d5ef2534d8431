// Commands on quotas, accounts and the ledger. Every value of a request is
// read and checked before anything is stored; a value that cannot be read or
// breaks a rule is refused with the field's name (QuotaValidation.h).
#include <string>

#include "CommandDispatch.h"
#include "CommonFormat.h"
#include "CommonHttpServer.h"
#include "CommonQuotaRecords.h"
#include "CommonRecordIO.h"
#include "Database.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "QuotaStatus.h"
#include "QuotaStore.h"
#include "QuotaValidation.h"
#include "UserGroups.h"

namespace command_handlers {

namespace {

// The fields of the table from the request, one by one, so that a value
// that is not of its field's type is refused by the field's name. With
// RequestOnly the fields the request does not carry are left as they are.
template <typename TRecord, size_t N>
TRecord ReadChecked(const TCommandReader& Reader, const TRecordFields<TRecord, N>& Fields,
                    bool RequestOnly = false) {
    TRecord Record;
    for (const TRecordField<TRecord>& Field : Fields) {
        if (RequestOnly && Field.RequestPlace == ReplyOnly) continue;
        try {
            record_detail::WithMember(Field.Member, [&](auto Member) {
                record_detail::ReadValue(Reader, Field.Name, Record.*Member);
            });
        } catch (const EConvertError&) {
            RefuseField(FieldLabel(Field.Name));
        }
    }
    return Record;
}

std::string RequiredUser(const TQuotaUserRequest& Request) {
    if (Request.User.empty()) RefuseField("User");
    return Request.User;
}

std::string ConsoleText() {
    const std::string Peer = CurrentRequestPeer();
    return Peer.empty() ? std::string("a console") : "the console at " + Peer;
}

}  // namespace

void GetQuotas(TCommandReader&, TCommandWriter& Writer) {
    TQuotaStore Store(ServiceDatabase());
    for (const TQuotaRecord& Quota : Store.Quotas()) WriteRecord(Writer, QuotaElement, QuotaFields, Quota);
}

void AddModQuota(TCommandReader& Reader, TCommandWriter& Writer) {
    const TQuotaRecord Quota = ReadChecked(Reader, QuotaFields);
    TQuotaStore Store(ServiceDatabase());
    const TQuotaRecord Stored =
        Reader.Command() == XmlModQuota ? Store.ModifyQuota(Quota) : Store.AddQuota(Quota);
    WriteRecord(Writer, QuotaElement, QuotaFields, Stored);
}

void DelQuota(TCommandReader& Reader, TCommandWriter&) {
    TQuotaStore(ServiceDatabase()).DeleteQuota(ReadChecked(Reader, ItemRequestFields).ID);
}

void GetQuotaUsage(TCommandReader& Reader, TCommandWriter& Writer) {
    const std::string User = RequiredUser(ReadChecked(Reader, QuotaUserRequestFields));
    TQuotaStore Store(ServiceDatabase());
    for (const TQuotaUsageRecord& Row : Store.Usage(User, UserGroups(User), Now()))
        WriteRecord(Writer, QuotaUsageElement, QuotaUsageFields, Row);
    if (const std::optional<TAccountRecord> Account = Store.Account(User))
        WriteRecord(Writer, AccountElement, AccountFields, *Account);
}

void GetQuotaStatus(TCommandReader&, TCommandWriter& Writer) {
    for (const TQuotaStatusRecord& Line : QuotaStatus(ServiceDatabase(), UserGroups, Now()))
        WriteRecord(Writer, QuotaStatusElement, QuotaStatusFields, Line);
}

void GetAccounts(TCommandReader&, TCommandWriter& Writer) {
    TQuotaStore Store(ServiceDatabase());
    for (const TAccountRecord& Account : Store.Accounts())
        WriteRecord(Writer, AccountElement, AccountFields, Account);
}

void SetAccount(TCommandReader& Reader, TCommandWriter& Writer) {
    const TAccountRecord Account = ReadChecked(Reader, AccountFields, true);
    WriteRecord(Writer, AccountElement, AccountFields, TQuotaStore(ServiceDatabase()).SetAccount(Account));
}

void GetLedger(TCommandReader& Reader, TCommandWriter& Writer) {
    const TQuotaUserRequest Request = ReadChecked(Reader, QuotaUserRequestFields);
    const std::string User = RequiredUser(Request);
    if (Request.DateFrom != 0 && Request.DateTo != 0 && DateOf(Request.DateTo) < DateOf(Request.DateFrom))
        RefuseField("DateTo", "must not be before DateFrom");
    TQuotaStore Store(ServiceDatabase());
    for (const TLedgerRecord& Row : Store.Ledger(User, Request.DateFrom, Request.DateTo))
        WriteRecord(Writer, LedgerElement, LedgerFields, Row);
}

void AdjustBalance(TCommandReader& Reader, TCommandWriter& Writer) {
    const TAdjustRequest Request = ReadChecked(Reader, AdjustRequestFields);
    // The intercom has no login of its own: ConsoleUser is the name the
    // console sends with the request, kept as the console gave it.
    const TLedgerRecord Row =
        TQuotaStore(ServiceDatabase())
            .Adjust(Request.User, Request.Amount, Request.Reason, Request.ConsoleUser, Now());
    WriteRecord(Writer, LedgerElement, LedgerFields, Row);
    Logger->LogInfo("Balance of " + Request.User + " adjusted by " + FormatDisplayCurrency(Request.Amount) +
                    " by " +
                    (Request.ConsoleUser.empty() ? std::string("an unnamed user") : Request.ConsoleUser) +
                    " at " + ConsoleText() + ": " + Request.Reason);
}

}  // namespace command_handlers
