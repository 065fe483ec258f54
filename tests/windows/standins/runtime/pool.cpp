/*
 * Runs work on the Windows thread pool, and asks World whether a named operation is to hang or
 * fail, journalling when it is.
 */
#include <memory>

#include "async_operation.h"
#include "world.h"

namespace kc::standin {

void onPool(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    auto run = [](PTP_CALLBACK_INSTANCE, void* context) {
        std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(context));
        (*job)();
    };
    // The callback owns the job only once the pool has accepted it; until then owned frees it.
    if (TrySubmitThreadpoolCallback(run, owned.get(), nullptr)) (void)owned.release();
}

bool hangThisOne(const char* name) {
    if (!World::get().takeHang(name)) return false;
    World::get().journal(std::string("never finishing ") + name);
    return true;
}

bool failThisOne(const char* name) {
    if (!World::get().takeFailure(name)) return false;
    World::get().journal(std::string("failing ") + name);
    return true;
}

void journalCancelled(const char* name) { World::get().journal(std::string("cancelled ") + name); }

}  // namespace kc::standin
