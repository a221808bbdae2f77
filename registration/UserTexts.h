/*
 * Holds the user-facing strings as UTF-16 constants, with contacting building the one that needs
 * the host.
 */
#pragma once

#include <string>
#include <string_view>

// Every text the user sees, as the program shows it.
namespace texts {

inline constexpr std::u16string_view Title = u"Kundregistrering";
inline constexpr std::u16string_view EmailFrame = u"E-postadress";
inline constexpr std::u16string_view Explanation = u"Du måste ange en giltig e-postadress för att vi enkelt ska "
                                                   u"kunna skicka tillbaka en licensnyckel till dig.";
inline constexpr std::u16string_view EmailLabel = u"E-post:";
inline constexpr std::u16string_view StatusFrame = u"Status";
inline constexpr std::u16string_view EmailMissing = u"Du måste ange en giltig e-postadress.";

// SendRegistration swaps this caption for DoneCaption only after a reply has been decoded, and
// leaves it as is on a failure.
inline constexpr std::u16string_view SendCaption = u"Skicka!";
inline constexpr std::u16string_view DoneCaption = u"Ok";
inline constexpr std::u16string_view Sending = u"Skickar kundregistrering...";
inline constexpr std::u16string_view Failed = u"Kundregistreringen misslyckades. Läs registreringsinformation.";
// CR LF is the break appendLine puts between status lines, and the pair pieceEnd never splits.
inline constexpr std::u16string_view LineBreak = u"\r\n";

// "Kontaktar <host>...", the first status line of every send.
std::u16string contacting(std::u16string_view host);

} // namespace texts
