// Where the window's link buttons lead. A distributor changes them here.
#pragma once

namespace window::links {

inline constexpr const char* HomePage = "https://placewatch.example/";
inline constexpr const char* HelpPage = "https://placewatch.example/help/";
inline constexpr const char* SupportMail = "support@placewatch.example";
inline constexpr const char* PublisherSite = "https://placewatch.example/";
inline constexpr const char* PublisherSiteShown = "placewatch.example";
inline constexpr const char* SearchEngineHome = "https://www.google.com/";
inline constexpr const char* Copyright = "(c) 2026 Placewatch";

}  // namespace window::links
