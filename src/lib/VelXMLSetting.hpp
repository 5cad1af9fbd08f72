#pragma once
// Access to the values of one XML settings file through element paths ("Toolchain/OS"). The file
// is read once at construction; set_value changes one text and writes the whole file back.
// Nothing is logged or caught here: every failure reaches the caller.
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/Xml.hpp"

// No element is at the path that an operation needs.
class VelXMLPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VelXMLSetting {
public:
    explicit VelXMLSetting(std::string filename);
    VelXMLSetting(const VelXMLSetting&) = delete;
    VelXMLSetting& operator=(const VelXMLSetting&) = delete;

    void set_value(const std::string& tag, const std::string& value);
    template <class Integer, class = std::enable_if_t<std::is_integral_v<Integer>>>
    void set_value(const std::string& tag, Integer value) {
        set_value(tag, std::to_string(value));
    }
    std::optional<std::string> get_value(const std::string& tag) const;
    std::string get_tag_value(const std::string& tag, const std::string& tag_name,
                              const std::string& sub_tag) const;
    std::vector<std::string> get_all_tag_value(const std::string& tag, const std::string& tag_name,
                                               const std::string& sub_tag) const;
    std::vector<std::optional<std::string>> get_all_tag_name(const std::string& tag) const;

    std::string filename;
    platform::XmlDocument tree;
    platform::XmlElement& root;

private:
    // The elements at `tag` whose name attribute is `tag_name`, in document order.
    std::vector<const platform::XmlElement*> named(const std::string& tag,
                                                   const std::string& tag_name) const;
};
