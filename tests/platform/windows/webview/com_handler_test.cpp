// Our COM handlers, as WebView2 uses them: asked for their interfaces, held
// and released from its side, and called with its arguments.
#include "platform/windows/webview/com_handler.h"

#include <WebView2.h>
#include <gtest/gtest.h>

#include <memory>

namespace kc::platform::windows_desktop {
namespace {

using Completed =
    ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;

TEST(ComHandler, AnswersForItsOwnInterfaceAndIUnknownOnly) {
    // An empty function will do, as this test never invokes the handler.
    auto* handler = Completed::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, {});
    void* asked = nullptr;
    EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, &asked), S_OK);
    EXPECT_EQ(asked, handler);
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, &asked), S_OK);
    EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventHandler, &asked), E_NOINTERFACE);
    // The pointer still held the handler from the query before, so this shows that a refusal
    // clears it.
    EXPECT_EQ(asked, nullptr);
    // Neither this nor the refused query may add a reference: with three held, the releases below
    // return 2, 1 and 0.
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Ours and the two the queries added.
    EXPECT_EQ(handler->Release(), 2U);
    EXPECT_EQ(handler->Release(), 1U);
    EXPECT_EQ(handler->Release(), 0U);
}

TEST(ComHandler, CallsItsFunctionWithTheArgumentsAndGoesWithTheLastReference) {
    // Serves as a probe: once moved into the function it has no other owner, so watch expires
    // exactly when the function is destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    HRESULT seen = S_OK;
    auto* handler = Completed::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    [held = std::move(alive), &seen](HRESULT result, ICoreWebView2Environment*) {
                                        seen = result;
                                        return E_ABORT;
                                    });
    // The pair brings the count to two and back to one, and the handler must survive that.
    handler->AddRef();  // WebView2 keeps it until it completes
    handler->Release();
    EXPECT_EQ(handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr), E_ABORT);
    EXPECT_EQ(seen, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Being called doesn't use the function up; it stays until the last release.
    EXPECT_FALSE(watch.expired());
    handler->Release();
    EXPECT_TRUE(watch.expired()) << "the function and what it holds go with the handler";
}

TEST(ComHandler, OutlivesAFunctionThatReleasesItsLastReference) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    // Declared before it is made, because the function captures it by reference and needs the
    // value assigned afterwards.
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = nullptr;
    bool stillThere = false;
    handler =
        Completed::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                        [held = std::move(alive), &handler, &watch, &stillThere](HRESULT, ICoreWebView2Environment*) {
                            // This happens in the middle of Invoke, which therefore needs a
                            // reference of its own; without one the function would be destroyed
                            // while it still runs.
                            handler->Release();  // the last reference held outside
                            stillThere = !watch.expired();
                            return S_OK;
                        });
    EXPECT_EQ(handler->Invoke(S_OK, nullptr), S_OK);
    EXPECT_TRUE(stillThere);
    // Invoke's own reference was the last, so the handler is gone on return and its pointer must
    // not be used again.
    EXPECT_TRUE(watch.expired());
}

TEST(ComPtr, HoldsOneReferenceAndAsksForOtherInterfaces) {
    auto* handler = Completed::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, {});
    {
        // Sharing adds a reference to the one the test holds, making two; unknown makes three and
        // copy four, and the reset takes it back to three.
        auto held = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
        auto unknown = held.as<IUnknown>(IID_IUnknown);
        EXPECT_TRUE(unknown);
        // A refused interface gives an empty pointer and leaves the count as it was.
        EXPECT_FALSE(held.as<ICoreWebView2>(IID_ICoreWebView2));
        auto copy = held;
        held.reset();
        EXPECT_EQ(copy.get(), handler) << "the copy keeps a reference of its own";
        EXPECT_EQ(handler->AddRef(), 4U);  // ours, copy, unknown and this one
        handler->Release();
    }
    // The block's end let go of copy and unknown, so only the test's first reference is left; any
    // other result than 0 means one was leaked.
    EXPECT_EQ(handler->Release(), 0U);
}

}  // namespace
}  // namespace kc::platform::windows_desktop
