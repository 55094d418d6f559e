#include "modhost/play/controller_option.h"

#include "engine/describe/plugin_description.h"
#include "engine/exit_code.h"
#include "modhost/options/numeric_option.h"
#include "modhost/inputs/input_pins.h"

ControllerSetting parseControllerSetting(const std::string& text, const std::vector<PinInfo>& pins) {
    const std::size_t equals = text.find('=');
    ControllerSetting setting;
    if (equals == std::string::npos)
        throw CommandError(ExitCode::Usage,
                           "--cc \"" + text + "\": expected NUMBER=PIN with NUMBER 0 to 127, e.g. 1=Wave");
    setting.number = static_cast<int>(parseIntegerOption("--cc", text.substr(0, equals), 0, 127));
    const std::string name = text.substr(equals + 1);
    const auto pin = findInputPinIndex(pins, name);
    if (!pin) throw CommandError(ExitCode::Usage, "--cc \"" + text + "\": no input pin \"" + name + "\"");
    const PinInfo& info = pins[static_cast<std::size_t>(*pin)];
    if (!info.isStream() && !info.isList() && info.datatype != DtBool && info.datatype != DtInt)
        throw CommandError(ExitCode::Usage, "--cc \"" + text + "\": pin \"" + info.name + "\" has the data type " +
                                                datatypeName(info.datatype) + ", which a controller cannot set");
    setting.target.pin = *pin;
    setting.target.datatype = info.datatype;
    for (const ListChoice& choice : info.list.choices) setting.target.choiceWords.push_back(choice.value);
    return setting;
}
