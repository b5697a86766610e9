// What the notice's remote page may do: show web pages, hand web addresses to the user's
// browser, and nothing else. A page it would navigate to, open or save could otherwise reach
// local files or other programs through their schemes.
#pragma once

namespace frontend {

// Whether the notice view may show the address: an http or https page, or the empty page.
bool MayShowInNotice(const char* uri);

// Whether a page's request for a new window may go to the user's browser: http and https
// addresses only.
bool MayOpenInBrowser(const char* uri);

// Whether a response's Content-Disposition (nullptr when it has none) asks for it to be
// saved instead of shown: any disposition but "inline".
bool IsAttachment(const char* contentDisposition);

} // namespace frontend
