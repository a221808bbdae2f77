#pragma once

#include <string_view>

// A registration file as the other software writes it: windows-1252, CR LF, the eleven keys.
inline constexpr std::string_view TypicalRegistrationFile = "[Register]\r\n"
                                                            "Tagare=Lilla Verkstaden i Sm\xE5land AB\r\n"
                                                            "Date=2024-03-18\r\n"
                                                            "Adr1=Storgatan 12\r\n"
                                                            "Adr2=Box 45\r\n"
                                                            "Postnr=352 31\r\n"
                                                            "Ort=V\xE4xj\xF6\r\n"
                                                            "Orgnr=556123-4567\r\n"
                                                            "Tel=0470-123 45\r\n"
                                                            "Fax=0470-123 46\r\n"
                                                            "Kontakt=\xC5sa \xD6"
                                                            "berg\r\n"
                                                            "Dealer=Datahuset i \xC4lmhult\r\n";
