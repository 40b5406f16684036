// The host's assertion report: a failed check inside an operation that goes on. It shows (GUI mode) or records, in
// the host UI service's log, a message box titled "Assertion Failed" with the text, an OK button and the error
// icon; the caller carries on.
#pragma once

#include <string>

namespace OrvaneSDK {
void ReportAssertion(const std::wstring& text);
}
