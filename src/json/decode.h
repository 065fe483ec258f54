#pragma once
// Decoding parsed values into plain records, strictly: wrong types,
// fractions for integers and out-of-range numbers are errors that name
// their position. A record's own `decode` is found by argument lookup.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/parse.h"
#include "json/value.h"

namespace kc::json {

Error invalidType(const Value& value, std::string_view expected);
Error invalidValue(const Value& value, std::string_view expected);
Error errorAt(const Value& value, std::string message);

Status decode(const Value& value, bool& out);
Status decode(const Value& value, std::uint8_t& out);
Status decode(const Value& value, std::uint16_t& out);
Status decode(const Value& value, std::uint32_t& out);
Status decode(const Value& value, std::uint64_t& out);
Status decode(const Value& value, std::int32_t& out);
Status decode(const Value& value, std::int64_t& out);
Status decode(const Value& value, double& out);
Status decode(const Value& value, std::string& out);

template <class T>
Status decode(const Value& value, std::optional<T>& out) {
    if (value.isNull()) {
        out.reset();
        return success();
    }
    T inner{};
    Status status = decode(value, inner);
    if (status) out = std::move(inner);
    return status;
}

template <class T>
Status decode(const Value& value, std::vector<T>& out) {
    if (value.kind != Value::Kind::Array) return invalidType(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.items.size());
    for (const Value& item : value.items) {
        T decoded{};
        Status status = decode(item, decoded);
        if (!status) return status;
        items.push_back(std::move(decoded));
    }
    out = std::move(items);
    return success();
}

// A map of string keys; a repeated key is an error, as in records.
template <class T>
Status decode(const Value& value, std::map<std::string, T>& out) {
    if (value.kind != Value::Kind::Object) return invalidType(value, "a map");
    std::map<std::string, T> entries;
    for (std::size_t i = 0; i < value.members.size(); ++i) {
        const auto& [key, member] = value.members[i];
        if (entries.count(key)) return Error{"duplicate field `" + key + "`" + at(value.keyPositions[i])};
        T decoded{};
        Status status = decode(member, decoded);
        if (!status) return status;
        entries.emplace(key, std::move(decoded));
    }
    out = std::move(entries);
    return success();
}

// A record's fields, in payload order: the array form reads them by index.
template <class R>
struct Field {
    std::string_view key;
    Status (*read)(const Value&, R&);
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
};

template <auto Member>
Field<typename MemberOf<decltype(Member)>::Record> field(std::string_view key) {
    using R = typename MemberOf<decltype(Member)>::Record;
    return {key, [](const Value& value, R& record) { return decode(value, record.*Member); }};
}

// Reads an object (keys matched exactly, unknown keys skipped, repeats
// refused, missing keys left at `out`'s defaults) or an array of the fields
// in order (missing trailing elements left at defaults, extra ones refused).
template <class R, std::size_t N>
Status decodeRecord(const Value& value, std::string_view name, const Field<R> (&fields)[N], R& out) {
    R record = out;
    if (value.kind == Value::Kind::Object) {
        bool seen[N] = {};
        for (std::size_t i = 0; i < value.members.size(); ++i) {
            const auto& [key, member] = value.members[i];
            for (std::size_t f = 0; f < N; ++f) {
                if (fields[f].key != key) continue;
                if (seen[f]) return Error{"duplicate field `" + key + "`" + at(value.keyPositions[i])};
                seen[f] = true;
                Status status = fields[f].read(member, record);
                if (!status) return status;
                break;
            }
        }
    } else if (value.kind == Value::Kind::Array) {
        if (value.items.size() > N)
            return errorAt(value, "invalid length " + std::to_string(value.items.size()) + ", expected " +
                                      std::string(name) + " with at most " + std::to_string(N) + " elements");
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            Status status = fields[i].read(value.items[i], record);
            if (!status) return status;
        }
    } else {
        return invalidType(value, std::string(name));
    }
    out = std::move(record);
    return success();
}

// Parses the text and decodes it into a default-initialised T.
template <class T>
Result<T> read(std::string_view text) {
    Result<Value> parsed = parse(text);
    if (!parsed) return parsed.error();
    T out{};
    Status status = decode(*parsed, out);
    if (!status) return status.error();
    return out;
}

}  // namespace kc::json
