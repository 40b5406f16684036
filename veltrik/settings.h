// Settings in the host's own ini file.
//
// Two ways in: the script settings run a one-line OrvaneScript statement (GetINISetting / SetINISetting on the
// host's ini file) and always use the section "Veltrik"; the profile functions read and write any section of the
// same file through the host's profile-string utilities. Nothing is cached: every read asks the file again, every
// write goes to it at once.
//
// Keys used by the plug-in (section "Veltrik" unless said otherwise; defaults are the callers'):
//   <class name>_DlgPosX, <class name>_DlgPosY   track dialog positions
//   ImportFilterIndex (1), ImportSkeletonType (3), ImportStartFrame (0), ImportRelativePos (0),
//   ImportBakeAnimation (0)                       motion import
//   BakeSceneUseActiveRange (1), BakeSceneStartFrame (0), BakeSceneEndFrame (100), BakeSceneSubSamples (1)
//   section "AnimationManager", key "isTrack" (0) the animation manager's mode, through the profile functions
//
// Keys and values are put into the script statements as quoted script strings, so that no text (a double quote,
// a backslash) can change what the statement does. A value with a line break cannot be stored in an ini file: the
// write is refused and the setting keeps its old value.
#pragma once

#include <orvane/base.h>

namespace Veltrik {

// Section of the script settings.
inline constexpr const wchar_t* kIniSection = L"Veltrik";

// Number of characters of the path buffer GetINIPath fills (terminator included).
inline constexpr int kIniPathSize = 260;

// The ini path made of a directory and a file name: the directory, a backslash unless it already ends with one
// (or with a slash), then the file name.
MSTR JoinIniPath(const MSTR& directory, const MSTR& fileName);

// The full path of the host's ini file (the host's ini folder, as the core interface answers GetDir for it).
MSTR GetINIPath();

// The script statements the script settings run (exposed for inspection).
MSTR IniReadStatement(const MSTR& key);
MSTR IniWriteStatement(const MSTR& key, const MSTR& value);

}  // namespace Veltrik

// ---------------------------------------------------------------- script settings (section "Veltrik")
// True when the key has a non-empty value; the value is then parsed as a base-10 integer into *value (a text that
// is no number gives 0 and still counts as found). Otherwise *value is untouched and the result is false.
bool ReadIniInt(const MCHAR* key, int* value);
// The same for a text, copied unchanged.
bool ReadIniString(const MCHAR* key, MSTR* value);
// Writes the value ("%d") under the key. Failures are not reported.
void WriteIniInt(const MCHAR* key, int value);
// Writes the text under the key, unchanged (quotes and backslashes included). A text with a line break is refused.
void WriteIniString(const MCHAR* key, const MCHAR* value);

// The full path of the host's ini file into a buffer of kIniPathSize characters. When the path does not fit, the
// buffer gets the empty text (a cut path would name another file).
void GetINIPath(MCHAR* path);

// ---------------------------------------------------------------- profile settings (any section)
// The value parsed as _wtoi does (leading blanks, sign, digits; 0 when none); "0" when missing.
int ReadProfileInt(const MCHAR* section, const MCHAR* key);
// The value parsed as _wtof does; "0.0" when missing.
float ReadProfileFloat(const MCHAR* section, const MCHAR* key);
// The value (at most 255 characters); empty when missing.
MSTR ReadProfileString(const MCHAR* section, const MCHAR* key);
// Writes the value ("%d", "%f" with six decimals, or the text). Nonzero on success.
BOOL WriteProfileInt(const MCHAR* section, const MCHAR* key, int value);
BOOL WriteProfileFloat(const MCHAR* section, const MCHAR* key, float value);
BOOL WriteProfileString(const MCHAR* section, const MCHAR* key, const MCHAR* value);
