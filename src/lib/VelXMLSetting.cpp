/*
 * Looks up elements by path under the root of a parsed XML tree held in memory, so reads don't
 * touch the disk again. Lookups of a single path treat a missing element as an error, while those
 * that filter by name attribute give an empty result instead.
 */
#include "lib/VelXMLSetting.hpp"

#include "platform/Paths.hpp"

namespace {

[[noreturn]] void no_element(const std::string& tag) {
    throw VelXMLPathError("no element at '" + tag + "'");
}

}  // namespace

// Members initialise in declaration order: tree needs the stored filename, as the parameter has
// been moved from, and root refers into tree.
VelXMLSetting::VelXMLSetting(std::string filename)
    : filename(std::move(filename)),
      tree(platform::parse_xml_file(platform::utf8_path(this->filename))),
      root(tree.root) {}

void VelXMLSetting::set_value(const std::string& tag, const std::string& value) {
    auto found = root.find_all(tag);
    if (found.empty()) no_element(tag);
    // With several elements at the path, only the first is changed.
    found.front()->text = value;
    platform::write_xml_file(tree, platform::utf8_path(filename));
}

std::optional<std::string> VelXMLSetting::get_value(const std::string& tag) const {
    auto found = root.find_all(tag);
    if (found.empty()) no_element(tag);
    // An empty optional means the element exists but has no text; a missing element throws.
    return found.front()->text;
}

std::string VelXMLSetting::get_tag_value(const std::string& tag, const std::string& tag_name,
                                         const std::string& sub_tag) const {
    for (const auto* element : named(tag, tag_name))
        for (const auto* sub : element->iter(sub_tag))
            if (sub->text) return *sub->text;
    return "";
}

std::vector<std::string> VelXMLSetting::get_all_tag_value(const std::string& tag,
                                                          const std::string& tag_name,
                                                          const std::string& sub_tag) const {
    std::vector<std::string> values;
    for (const auto* element : named(tag, tag_name))
        for (const auto* sub : element->iter(sub_tag))
            if (sub->text && !sub->text->empty()) values.push_back(*sub->text);
    return values;
}

std::vector<std::optional<std::string>> VelXMLSetting::get_all_tag_name(
    const std::string& tag) const {
    std::vector<std::optional<std::string>> names;
    for (const auto* element : root.find_all(tag)) {
        const std::string* name = element->attribute("name");
        // An element without the attribute still gets an entry, so positions match the elements
        // found.
        names.push_back(name ? std::optional<std::string>(*name) : std::nullopt);
    }
    return names;
}

std::vector<const platform::XmlElement*> VelXMLSetting::named(const std::string& tag,
                                                              const std::string& tag_name) const {
    std::vector<const platform::XmlElement*> matching;
    for (const auto* element : root.find_all(tag)) {
        const std::string* name = element->attribute("name");
        if (name && *name == tag_name) matching.push_back(element);
    }
    return matching;
}
