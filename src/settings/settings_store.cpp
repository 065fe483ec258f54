/*
 * Moves settings between the file, the shared state and their consumers. load returns a record but
 * neither stores it in the state nor applies it; that is up to the caller. update takes a change
 * through the state, the log, the file, the consumers and the event, in that order. What load
 * finds wrong with the file it leaves in keepAside_ or damagedText_, and the next save acts on
 * that before writing. Only the state has a lock of its own.
 */
#include "settings/settings_store.h"

#include "common/files.h"
#include "log/log.h"

namespace kc::settings {

namespace {

// Far beyond any settings file the app writes.
constexpr std::uintmax_t kSettingsFileLimit = 1 << 20;

void logLoaded(const Settings& s, const SystemWords& words) {
    log::info(log::target::settings, "key clicks: " + std::string(onOff(s.keyClicks)) + ", chord window " +
                                         std::to_string(s.chordWindowMs) +
                                         " ms; on-screen feedback: " + std::string(onOff(s.feedback)) + ", " +
                                         std::to_string(s.feedbackMs) + " ms; theme: " + themeName(s.theme, words));
}

// Compares field by field, so a setting without a line here would change without a trace in the
// log.
void logChanges(const Settings& old, const Settings& now, const SystemWords& words) {
    auto line = [](const std::string& text) { log::info(log::target::settings, text); };
    if (old.keyClicks != now.keyClicks) line("key clicks: " + std::string(onOff(now.keyClicks)));
    if (old.chordWindowMs != now.chordWindowMs) line("chord window: " + std::to_string(now.chordWindowMs) + " ms");
    if (old.feedback != now.feedback) line("on-screen feedback: " + std::string(onOff(now.feedback)));
    if (old.feedbackMs != now.feedbackMs) line("feedback duration: " + std::to_string(now.feedbackMs) + " ms");
    if (old.theme != now.theme) line("theme: " + themeName(now.theme, words));
    if (old.lowBatteryNotice != now.lowBatteryNotice)
        line("low battery notice: " + std::string(onOff(now.lowBatteryNotice)));
}

}  // namespace

std::string unsavedChange(const std::string& reason) {
    return "The change holds, but the settings couldn't be saved (" + reason + "); the next change tries again.";
}

// Appends to the full name instead of replacing the extension: settings.json gives
// settings.json.damaged, in the same folder.
std::filesystem::path SettingsStore::damagedCopy() const {
    std::filesystem::path copy = file_.value_or("settings.json");
    copy += ".damaged";
    return copy;
}

namespace {

// Starts with a space because it is joined to a finished sentence.
std::string keptSentence(std::string_view what, const std::filesystem::path& copy) {
    return " " + std::string(what) + " is kept as " + pathText(copy) + " when a setting changes.";
}

}  // namespace

Settings SettingsStore::load() {
    Settings settings;
    // Forgets what an earlier load found, so that the next save can't act on it. unsaved_ stays,
    // as it speaks of a save.
    damagedText_.reset();
    damaged_.reset();
    keepAside_ = false;
    if (file_) {
        // save writes under both names, so both may have leftovers.
        removeLeftoverTemporaries(*file_);
        removeLeftoverTemporaries(damagedCopy());
        SmallFileRead file = readSmallRegularFile(*file_, kSettingsFileLimit);
        std::optional<std::string> damage;
        switch (file.outcome) {
            case SmallFileRead::Outcome::Missing: break;
            case SmallFileRead::Outcome::Unreadable:
                // Taken for "no settings", the first change would put the defaults in its place.
                keepAside_ = true;
                // `damage` stays unset here; otherwise the block after the switch would replace
                // this notice with one that calls the file damaged.
                log::warn(log::target::settings,
                          "can't read " + pathText(*file_) + ": " + file.content + ", using the defaults");
                damaged_ = "The settings file couldn't be read (" + file.content +
                           "), so the default settings are in use." + keptSentence("It", damagedCopy());
                break;
            case SmallFileRead::Outcome::Unsuitable:
                keepAside_ = true;
                damage = file.content;
                break;
            case SmallFileRead::Outcome::Read:
                // The file was read in full, so its text can be kept in memory and the file stays
                // in place until the first save.
                if (Result<Settings> parsed = fromFileText(file.content); parsed) {
                    settings = *parsed;
                } else {
                    damage = parsed.error().message;
                    damagedText_ = std::move(file.content);
                }
                // Another user's file, or a link to what isn't a regular file, is never saved over.
                if (Status replacing = replaceable(*file_); !replacing) {
                    keepAside_ = true;
                    // Moving the file aside keeps its content as well, so the text in memory isn't
                    // needed.
                    damagedText_.reset();
                    log::warn(log::target::settings, "can't save over " + pathText(*file_) + ": " +
                                                         replacing.error().message + ", so it is kept as " +
                                                         pathText(damagedCopy()) + " at the first change");
                    // When the file is damaged too, the damage notice below is the one shown.
                    // Otherwise the settings read from it stay in use.
                    if (!damage)
                        damaged_ = "The settings file can't be saved over (" + replacing.error().message + ")." +
                                   keptSentence("It", damagedCopy());
                }
                break;
        }
        if (damage) {
            log::warn(log::target::settings, pathText(*file_) + " is damaged (" + *damage + "), using the defaults");
            damaged_ = "The settings file was damaged (" + *damage + "), so the default settings are in use." +
                       keptSentence("The damaged file", damagedCopy());
        }
    }
    // A file edited by hand may hold any number: a feedback time of 10 ms is raised to 500.
    settings = clamped(settings);
    logLoaded(settings, words_);
    return settings;
}

Status SettingsStore::save(const Settings& settings) {
    // Without a file there is nowhere to save, which counts as success and leaves both notices as
    // they are.
    if (!file_) return success();
    Status written = success();
    // The user's own edits may be in it: what the load couldn't use is kept, once.
    if (keepAside_) {
        written = moveAside(*file_, damagedCopy());
    } else if (damagedText_) {
        written = replaceFileContent(damagedCopy(), *damagedText_);
    }
    if (!written)
        written = Error{"can't keep the damaged file as " + pathText(damagedCopy()) + ": " + written.error().message};
    // Reached with a failure when the old content couldn't be kept. The settings file is then left
    // alone and the two members stay set, so the next save tries to keep it again.
    if (written) {
        // Cleared before the write below, not after it: should that write fail, the next save must
        // not move or copy the old file a second time.
        keepAside_ = false;
        damagedText_.reset();
        written = replaceFileContent(*file_, toFileText(settings));
    }
    if (!written) {
        log::error(log::target::settings, "can't save " + pathText(*file_) + ": " + written.error().message);
        unsaved_ = unsavedChange(written.error().message);
        return written;
    }
    // The file now holds usable settings, so neither notice is true any longer.
    unsaved_.reset();
    damaged_.reset();
    return success();
}

void SettingsStore::apply(const Settings& settings) const {
    if (consumers_.keyClicks) consumers_.keyClicks(settings.keyClicks, settings.chordWindowMs);
    if (consumers_.feedback) consumers_.feedback(settings.feedback, settings.feedbackMs);
    if (consumers_.trayKeyClicks) consumers_.trayKeyClicks(settings.keyClicks);
    if (consumers_.lowBatteryNotice) consumers_.lowBatteryNotice(settings.lowBatteryNotice);
    // The one consumer that can fail. A failure is only logged, so `applied` still gets the
    // record.
    if (consumers_.windowTheme) {
        if (Status set = consumers_.windowTheme(settings.theme); !set)
            log::warn(log::target::settings, "can't set the theme: " + set.error().message);
    }
    if (consumers_.applied) consumers_.applied(settings);
}

// `change` runs under the state's lock, which isn't recursive, so it must not read the state or
// call update. Saving and the consumers run after the lock is released.
Settings SettingsStore::update(const std::function<void(Settings&)>& change) {
    auto [old, now] = state_.modify(change);
    // Compared after clamping: with the chord window at 150, asking for 400 gives 150 again, and
    // nothing is logged, saved or announced.
    if (old == now) return now;
    logChanges(old, now, words_);
    (void)save(now);  // a failure stays in unsaved() until a save succeeds
    // Runs even when the save failed, since the change holds in memory either way.
    apply(now);
    events_.emitAll(kSettingsChanged, toJson(now));
    return now;
}

}  // namespace kc::settings
