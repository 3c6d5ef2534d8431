#pragma once
// Notices to a job's owner about their quota (job refused, soft limit
// reached, balance low), mailed through the service's mailer to the address
// the QuotaMailAddress setting makes of their user name.
#include <string>

// A template the settings accept: empty (no notices), or one mail address
// with "%u" for the user name and no blanks, commas or angle brackets.
bool IsQuotaMailAddress(const std::string& Template);

// The owner's address; empty when the template is empty or the user name
// holds anything but letters, digits, '.', '_' and '-' (a name that could
// steer the mail elsewhere).
std::string QuotaNoticeAddress(const std::string& Template, const std::string& User);

// Queues the notice to the user's address (nothing without one; a name that
// gives no address is logged).
void SendQuotaNotice(const std::string& User, const std::string& Text);
