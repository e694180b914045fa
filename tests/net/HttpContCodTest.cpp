// Content codings: the registry, the Accept-Encoding text and the body pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/TarnwickZylHttpContCod.h"

using namespace qv;

TEST(HttpContCod, RegistryHoldsIdentityAndStar) {
    const auto& list = ContCodings();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].CodingClass->GetCoding(), L"identity");
    EXPECT_EQ(list[1].CodingClass->GetCoding(), L"*");
    EXPECT_EQ(FindContCoding(L"IDENTITY"), &THttpCCodIdentity::Class());
    EXPECT_EQ(FindContCoding(L"*"), &THttpCCodStar::Class());
    EXPECT_EQ(FindContCoding(L"gzip"), nullptr);
}

TEST(HttpContCod, CodingNameComesFromTheClassNameOrMustBeGiven) {
    const THttpContentCodingClass named{"THttpContentCodingDeflate", nullptr, nullptr, nullptr};
    EXPECT_EQ(named.GetCoding(), L"Deflate");
    const THttpContentCodingClass other{"TMyCoding", nullptr, nullptr, nullptr};
    try {
        other.GetCoding();
        FAIL() << "no exception";
    } catch (const EHttpContentCodingException& e) {
        EXPECT_STREQ(e.what(), "GetCoding must be overridden in TMyCoding");
    }
}

TEST(HttpContCod, HeaderText) {
    TStream* stream = nullptr;
    THttpContCodHandler h(&stream, nullptr);
    EXPECT_EQ(h.HeaderText(), L"");  // off by default
    h.SetEnabled(true);
    EXPECT_EQ(h.HeaderText(), L"");  // without qualities only codings above 0 are named
    h.SetUseQuality(true);
    // "identity;q=0, *;q=0" would refuse every reply: it is not sent.
    EXPECT_EQ(h.HeaderText(), L"");
    h.SetItemQuality(0, 1.0f);
    EXPECT_EQ(h.HeaderText(), L"identity;q=1, *;q=0");
    h.SetItemQuality(1, 0.25f);
    EXPECT_EQ(h.HeaderText(), L"identity;q=1, *;q=0.25");
    h.SetItemEnabled(1, false);  // one coding left: no qualities written
    EXPECT_EQ(h.HeaderText(), L"identity");
    h.SetItemEnabled(0, false);
    EXPECT_EQ(h.HeaderText(), L"");
}

TEST(HttpContCod, BodyPassesToStreamAndEvent) {
    TMemoryStream out;
    TStream* stream = &out;
    std::vector<int> slices;
    THttpContCodHandler h(&stream, [&](const void*, int n) { slices.push_back(n); });
    const std::string body(1000, 'x');
    EXPECT_TRUE(h.Prepare(L""));
    h.WriteBuffer(body.data(), 600);
    h.WriteBuffer(body.data() + 600, 400);
    h.Complete();
    EXPECT_EQ(out.Data(), body);
    EXPECT_EQ(slices, (std::vector<int>{600, 400}));

    // Switched on, the registered codings pass the bytes on unchanged; an
    // unknown coding leaves the body undecoded.
    h.SetEnabled(true);
    for (const wchar_t* enc : {L"identity", L"identity, *", L"\"identity\",*", L"gzip"}) {
        out.Clear();
        EXPECT_EQ(h.Prepare(enc), std::wstring(enc) != L"gzip") << enc;
        h.WriteBuffer("abc", 3);
        h.Complete();
        EXPECT_EQ(out.Data(), "abc") << enc;
    }

    // A server's list of codings is taken only up to a bound: a longer one
    // (thousands of names fit in one header line) leaves the body undecoded
    // instead of stacking a decoder per name.
    std::wstring most = L"identity";
    for (size_t i = 1; i < HttpMaxContentCodings; ++i) most += L", *";
    std::wstring flood = most;
    for (int i = 0; i < 30000; ++i) flood += L",*";
    for (const std::wstring& enc : {most, most + L", *", flood}) {
        out.Clear();
        EXPECT_EQ(h.Prepare(enc), enc == most) << enc.size();
        h.WriteBuffer("abc", 3);
        h.Complete();
        EXPECT_EQ(out.Data(), "abc") << enc.size();
    }

    // The stream field is read at every write: a stream set later is used.
    stream = nullptr;
    h.Prepare(L"");
    h.WriteBuffer("q", 1);
    EXPECT_EQ(slices.back(), 1);
}

TEST(HttpContCod, CommaTextSplitting) {
    EXPECT_EQ(SplitCommaText(L"gzip, deflate"), (std::vector<std::wstring>{L"gzip", L"deflate"}));
    EXPECT_EQ(SplitCommaText(L"a b"), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(SplitCommaText(L"a,,b"), (std::vector<std::wstring>{L"a", L"", L"b"}));
    EXPECT_EQ(SplitCommaText(L"\"x y\",z,"), (std::vector<std::wstring>{L"x y", L"z", L""}));
}
