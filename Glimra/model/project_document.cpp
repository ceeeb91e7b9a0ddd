// The file text of a project. Writing and reading go one list element at a time, so that a large
// project (long cursor recordings, thousands of segments) is never held as one JSON tree beside the
// text and the project itself.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/detail/input/json_sax.hpp>

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/model/timeline_project_fields.h"

namespace glimra::model {
namespace {

// Estimates the length of the text from a few elements of each list, so that the text can be
// allocated once rather than grown step by step (each step copies it and touches fresh memory).
class LengthEstimate {
public:
    void value(std::string_view key, const json::Json& value) { length_ += key.size() + 4 + value.dump().size(); }
    template <typename T>
    void list(std::string_view key, const std::vector<T>& items) {
        length_ += key.size() + 6;
        if (items.empty())
            return;
        size_t sampled = 0;
        const size_t picks[] = {0, items.size() / 2, items.size() - 1};
        for (const size_t i : picks)
            sampled += toJson(items[i]).dump().size() + 1;
        // Later elements tend to have longer numbers (times grow); hence the margin.
        length_ += sampled * items.size() / 3 * 5 / 4;
    }
    template <typename T>
    void optional(std::string_view key, const std::optional<T>& item) {
        if (item)
            value(key, toJson(*item));
    }
    size_t length() const { return length_; }

private:
    size_t length_ = 2;
};

// Appends the fields as compact JSON text, in field order; stops at the first value that cannot be
// written.
class TextOut {
public:
    explicit TextOut(std::string& text) : text_(text) { text_ += '{'; }

    void value(std::string_view key, const json::Json& value) {
        if (error_)
            return;
        beginKey(key);
        append(value, "/" + std::string(key));
    }
    template <typename T>
    void list(std::string_view key, const std::vector<T>& items) {
        if (error_)
            return;
        beginKey(key);
        text_ += '[';
        for (size_t i = 0; i < items.size() && !error_; ++i) {
            if (i > 0)
                text_ += ',';
            append(toJson(items[i]), "/" + std::string(key) + "/" + std::to_string(i));
        }
        text_ += ']';
    }
    template <typename T>
    void optional(std::string_view key, const std::optional<T>& item) {
        if (item)
            value(key, toJson(*item));
    }

    Status finish() {
        text_ += '}';
        return error_ ? Status(*error_) : Status::success();
    }

private:
    void beginKey(std::string_view key) {
        if (!first_)
            text_ += ',';
        first_ = false;
        text_ += '"';
        text_ += key;
        text_ += "\":";
    }
    void append(const json::Json& value, const std::string& where) {
        if (auto pointer = json::findNonFiniteNumber(value)) {
            error_ = Error{"cannot encode a non-finite number at " + where + *pointer};
            return;
        }
        try {
            text_ += value.dump();
        } catch (const json::Json::exception& e) {
            error_ = Error{"cannot encode JSON at " + where + ": " + e.what()};
        }
    }

    std::string& text_;
    bool first_ = true;
    std::optional<Error> error_;
};

// A list of the root object: how one element is decoded into it, and how the decoded list moves
// into the finished project.
struct ListField {
    void (*readElement)(TimelineProject& into, const json::Json& element);
    void (*move)(TimelineProject& from, TimelineProject& to);
};

template <typename T, std::vector<T> TimelineProject::*list>
constexpr ListField listField() {
    return {
        [](TimelineProject& into, const json::Json& element) { (into.*list).push_back(json::decodeValue<T>(element)); },
        [](TimelineProject& from, TimelineProject& to) { to.*list = std::move(from.*list); }};
}

const std::map<std::string, ListField, std::less<>>& listFields() {
    static const std::map<std::string, ListField, std::less<>> kFields{
        {"tracks", listField<TimelineTrack, &TimelineProject::tracks>()},
        {"pipSegments", listField<PiPSegment, &TimelineProject::pipSegments>()},
        {"switchPoints", listField<SwitchPoint, &TimelineProject::switchPoints>()},
        {"markers", listField<Marker, &TimelineProject::markers>()},
        {"textOverlays", listField<TextOverlay, &TimelineProject::textOverlays>()},
        {"cursorEvents", listField<CursorEvent, &TimelineProject::cursorEvents>()},
        {"zoomKeyframes", listField<ZoomPanKeyframe, &TimelineProject::zoomKeyframes>()},
        {"effectSegments", listField<EffectSegment, &TimelineProject::effectSegments>()},
        {"layoutTransitions", listField<LayoutTransitionSegment, &TimelineProject::layoutTransitions>()},
        {"sideBySideRatioKeyframes",
         listField<SideBySideCameraSizeKeyframe, &TimelineProject::sideBySideRatioKeyframes>()},
        {"captionSegments", listField<CaptionSegment, &TimelineProject::captionSegments>()},
    };
    return kFields;
}

// Parse events of a project document. The lists of the root object are decoded element by element
// into `lists` as they arrive; every other member of the root goes into `rest`, as a tree.
class ProjectSax {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<json::Json>;

    bool null() {
        return onValue([](Dom& d) { return d.null(); });
    }
    bool boolean(bool v) {
        return onValue([v](Dom& d) { return d.boolean(v); });
    }
    bool number_integer(json::Json::number_integer_t v) {
        return onValue([v](Dom& d) { return d.number_integer(v); });
    }
    bool number_unsigned(json::Json::number_unsigned_t v) {
        return onValue([v](Dom& d) { return d.number_unsigned(v); });
    }
    bool number_float(json::Json::number_float_t v, const std::string& s) {
        return onValue([v, &s](Dom& d) { return d.number_float(v, s); });
    }
    bool string(std::string& v) {
        return onValue([&v](Dom& d) { return d.string(v); });
    }
    bool binary(json::Json::binary_t& v) {
        return onValue([&v](Dom& d) { return d.binary(v); });
    }

    bool start_object(size_t n) {
        return onStart([n](Dom& d) { return d.start_object(n); }, false);
    }
    bool start_array(size_t n) {
        return onStart([n](Dom& d) { return d.start_array(n); }, true);
    }
    bool end_object() {
        return onEnd([](Dom& d) { return d.end_object(); });
    }
    bool end_array() {
        return onEnd([](Dom& d) { return d.end_array(); });
    }

    bool key(std::string& k) {
        if (depth_ == 1 && !element_) {
            pendingKey_ = k;  // passed on with the value, unless that is a list read element-wise
            return true;
        }
        return current().key(k);
    }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = Error{std::string("invalid JSON: ") + e.what()};
        return false;
    }

    json::Json rest;
    TimelineProject lists;
    std::set<std::string, std::less<>> listsRead;
    std::optional<Error> error_;

private:
    Dom& current() { return element_ ? *element_ : restDom_; }

    // Hands the pending key of a root member to the tree of the rest.
    bool passKey() {
        if (depth_ == 1 && !element_ && !listKey_ && pendingKey_) {
            const bool ok = restDom_.key(*pendingKey_);
            pendingKey_.reset();
            return ok;
        }
        return true;
    }

    template <typename F>
    bool onValue(F&& forward) {
        if (listKey_ && !element_) {
            beginElement();
            forward(*element_);
            return endElement();
        }
        return passKey() && forward(current());
    }

    template <typename F>
    bool onStart(F&& forward, bool isArray) {
        if (depth_ == 1 && !listKey_ && isArray && pendingKey_ && listFields().contains(*pendingKey_)) {
            listKey_ = std::move(pendingKey_);
            pendingKey_.reset();
            listsRead.insert(*listKey_);
            index_ = 0;
            ++depth_;
            return true;
        }
        if (listKey_ && !element_)
            beginElement();
        if (!passKey())
            return false;
        ++depth_;
        return forward(current());
    }

    template <typename F>
    bool onEnd(F&& forward) {
        --depth_;
        if (listKey_ && !element_) {  // the end of a list read element-wise
            listKey_.reset();
            return true;
        }
        const bool ok = forward(current());
        if (element_ && depth_ == elementDepth_)
            return endElement();
        return ok;
    }

    void beginElement() {
        elementValue_ = json::Json();
        element_.emplace(elementValue_, true);
        elementDepth_ = depth_;
    }

    bool endElement() {
        element_.reset();
        try {
            listFields().at(*listKey_).readElement(lists, elementValue_);
        } catch (json::JsonError& e) {
            e.prependIndex(index_);
            e.prependKey(*listKey_);
            error_ = Error{e.what()};
            return false;
        } catch (const json::Json::exception& e) {
            error_ = Error{"/" + *listKey_ + "/" + std::to_string(index_) + ": " + e.what()};
            return false;
        }
        ++index_;
        return true;
    }

    Dom restDom_{rest, true};
    int depth_ = 0;
    std::optional<std::string> pendingKey_;
    std::optional<std::string> listKey_;  // the list being read element-wise
    size_t index_ = 0;
    std::optional<Dom> element_;
    json::Json elementValue_;
    int elementDepth_ = 0;
};

}  // namespace

Result<std::string> encodeProjectDocument(const TimelineProject& project, DateCoding dates) {
    LengthEstimate estimate;
    forEachProjectField(project, dates, estimate);
    std::string text;
    text.reserve(estimate.length());
    TextOut out(text);
    forEachProjectField(project, dates, out);
    if (Status status = out.finish(); !status)
        return status.error();
    return text;
}

Result<TimelineProject> decodeProjectDocument(std::string_view text, DateCoding dates) {
    ProjectSax sax;
    try {
        json::Json::sax_parse(text.begin(), text.end(), &sax);
    } catch (const json::Json::exception& e) {
        return Error{std::string("invalid JSON: ") + e.what()};
    }
    if (sax.error_)
        return *sax.error_;
    Result<TimelineProject> project =
        json::decode(sax.rest, [dates](const json::Json& object) { return decodeTimelineProject(object, dates); });
    if (!project)
        return project;
    for (const auto& key : sax.listsRead)
        listFields().at(key).move(sax.lists, *project);
    return project;
}

}  // namespace glimra::model
