#include <gtest/gtest.h>

#include "bridge/page_bundle.h"

namespace kc::bridge {
namespace {

TEST(PageBundle, ServesOnlyBundleFilesUnderOurOrigin) {
    // Query and fragment are ignored in the lookup. A path with dot segments is refused, plain or
    // percent-encoded, even where resolving it would lead back to index.html. The host must match
    // as a whole: app.evil only starts like ours.
    struct Case {
        std::string uri;
        bool found;
    } cases[] = {
        {"kestrov://app/index.html", true},
        {"kestrov://app/", true},  // the main page
        {"kestrov://app/index.html?x=1#top", true},
        {"kestrov://app/overlay.html", true},
        {"kestrov://app/missing.html", false},
        {"kestrov://app/../index.html", false},
        {"kestrov://app/%2e%2e/index.html", false},
        {"kestrov://other/index.html", false},
        {"kestrov://app.evil/index.html", false},
        {"https://app/index.html", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(findPage(c.uri).has_value(), c.found) << c.uri;
}

TEST(PageBundle, MainPageIsHtmlWithItsBytes) {
    auto page = findPage("kestrov://app/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mimeType, "text/html");
    EXPECT_NE(page->body.find("<html"), std::string_view::npos);
}

TEST(PageBundle, OwnPagesAreOnlyOurOrigin) {
    EXPECT_TRUE(isOwnPage("kestrov://app/index.html"));
    EXPECT_TRUE(isOwnPage("kestrov://app/overlay.html#x"));
    // The origin has to stand at the very start and end where the host ends: "apps" merely begins
    // with "app", and the next address holds our origin further in.
    EXPECT_FALSE(isOwnPage("kestrov://apps/index.html"));
    EXPECT_FALSE(isOwnPage("http://kestrov://app/"));
    EXPECT_FALSE(isOwnPage("about:blank"));
    EXPECT_FALSE(isOwnPage(""));
}

TEST(PageBundle, AnotherOriginServesTheSameBundleAndOnlyUnderIt) {
    struct Case {
        std::string uri;
        bool own;
    } cases[] = {
        {"https://kestrov-companion.example/index.html", true},
        {"https://kestrov-companion.example/overlay.html?x#y", true},
        {"https://kestrov-companion.example/", true},
        {"https://kestrov-companion.example.evil.com/index.html", false},
        {"https://kestrov-companion.example:8443/index.html", false},
        {"http://kestrov-companion.example/index.html", false},
        {"kestrov://app/index.html", false},
    };
    // Only one origin holds at a time, so the kestrov address is foreign here, as are another port
    // and plain http. For these addresses both functions must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(isOwnPage(c.uri, kHttpsPageOrigin), c.own) << c.uri;
        EXPECT_EQ(findPage(c.uri, kHttpsPageOrigin).has_value(), c.own) << c.uri;
    }
    EXPECT_EQ(findPage(pageUri("overlay.html", kHttpsPageOrigin), kHttpsPageOrigin)->body,
              findPage("kestrov://app/overlay.html")->body);
    EXPECT_FALSE(findPage("https://kestrov-companion.example/missing.js", kHttpsPageOrigin));
}

TEST(PageBundle, MimeTypesByExtension) {
    // Browsers refuse module scripts without a JavaScript type, so a wrong answer here could leave
    // a page blank. A name without an extension falls back to plain bytes.
    EXPECT_EQ(mimeTypeFor("assets/index-1a2b.js"), "text/javascript");
    EXPECT_EQ(mimeTypeFor("assets/index.css"), "text/css");
    EXPECT_EQ(mimeTypeFor("favicon.svg"), "image/svg+xml");
    EXPECT_EQ(mimeTypeFor("font.woff2"), "font/woff2");
    EXPECT_EQ(mimeTypeFor("README"), "application/octet-stream");
}

}  // namespace
}  // namespace kc::bridge
