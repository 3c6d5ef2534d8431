/*
 * Turns the QuotaMailAddress setting into a recipient by putting the user name in for every "%u",
 * after both the template and the name pass their character checks, and queues the notice on the
 * mailer; SendQuotaNotice drives the other two.
 */
#include "QuotaNotices.h"

#include <algorithm>
#include <cctype>

#include "Logger.h"
#include "Mailer.h"
#include "ProcessObjects.h"
#include "Settings.h"

namespace {

constexpr const char* UserPlaceholder = "%u";

bool AddressCharacter(unsigned char C) {
    // Printable ASCII above the space, without the separators of an address list or a quoted name.
    return C > ' ' && C < 0x7f && C != ',' && C != ';' && C != '<' && C != '>' && C != '"';
}

bool UserNameCharacter(unsigned char C) { return std::isalnum(C) || C == '.' || C == '_' || C == '-'; }

}  // namespace

bool IsQuotaMailAddress(const std::string& Template) {
    if (Template.empty()) return true;
    return Template.find(UserPlaceholder) != std::string::npos && Template.find('@') != std::string::npos &&
           std::all_of(Template.begin(), Template.end(), [](char C) { return AddressCharacter(C); });
}

std::string QuotaNoticeAddress(const std::string& Template, const std::string& User) {
    if (Template.empty() || !IsQuotaMailAddress(Template) || User.empty()) return std::string();
    if (!std::all_of(User.begin(), User.end(), [](char C) { return UserNameCharacter(C); }))
        return std::string();
    std::string Address = Template;
    // The next search starts past the inserted name: when a five-letter name replaces the two
    // characters at 0, it resumes at 5.
    for (size_t At = Address.find(UserPlaceholder); At != std::string::npos;
         At = Address.find(UserPlaceholder, At + User.size()))
        Address.replace(At, 2, User);
    return Address;
}

void SendQuotaNotice(const std::string& User, const std::string& Text) {
    if (!Config || !Mailer) return;
    const std::string Template = Config->GetQuotaMailAddress();
    // An empty template means notices are off and is not logged, unlike a user name that gives no
    // address.
    if (Template.empty()) return;
    const std::string Address = QuotaNoticeAddress(Template, User);
    if (Address.empty()) {
        if (Logger)
            Logger->LogWarning("No quota notice for user \"" + User + "\": the name gives no mail address");
        return;
    }
    Mailer->QueueMessage(Address, "Print quota", {}, Text);
}
