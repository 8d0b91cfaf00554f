// Recipient and path utilities on CString.
#pragma once

#include "strings/CString.h"

// 1 when the address has exactly one "@", no white space, control character
// or any of ; , ' " ( ) { }, no "@" or "." first or last, and no "." right
// after "@" or "."; with limitLengths, also a length within the configured
// e-mail bounds (at least 5, at most 100). 0 otherwise.
int CheckEmailAddress(CString address, bool limitLengths);
// 1 when the number is digits with an optional leading "+", one optional
// pair of parentheses and single inner "-" separators; with limitLengths, also
// a length (without separators) within the configured phone bounds (at least
// 3, at most 100). 0 otherwise.
int CheckPhoneNumber(CString number, bool limitLengths);
// Deletes "(", ")", "-" and blanks, unless the text is empty, holds an "@" or
// is the operator's alpha tag or its display text.
void StripNumberSeparators(CString& text);
// Collapses ";;" runs, drops leading ";" and, when asked, ends the list with ";".
void TidyRecipientList(CString& list, bool ensureFinalSeparator);
// Fills an empty tag / display text from the settings, wrapped in ";".
void LoadAlphaTags(CString& tag, CString& displayText);
// Replaces every ";"-entry equal to the alpha-tag display text by the tag;
// the text then ends with one ";".
void ReplaceAlphaTagText(CString& text);
// Reduces "Name <address>" to the address, strips number separators,
// replaces the alpha-tag text and drops a final ";".
void CleanRecipient(CString& entry);
// Cleans every entry of a ";"-separated list; no final ";".
void NormalizeRecipientList(CString& list);
// Splits into folder (with its final backslash), name and extension (from the
// last ".", included). Parts not found leave their out string untouched; null
// outs are skipped. False for a null or empty path.
bool SplitPath(const WCHAR* path, CString* folder, CString* name, CString* extension);
