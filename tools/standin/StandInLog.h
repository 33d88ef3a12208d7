// The stand-in's log: one line for every WM_COPYDATA it receives, written by the
// stand-in and read back by the tests and the demo, so both keep to one format:
//   12:34:56.789 dwData=42 cbData=3 text="2|1" hex=32 7C 31
// The text shows printable bytes as they are and every other byte (and the quote) as '.'.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

// Written once the stand-in's window is up.
constexpr char STANDIN_READY_LINE[] = "stand-in ready";
// Written by a stand-in started with --window-on, before it waits for its cue.
constexpr char STANDIN_WAITING_LINE[] = "stand-in waiting for its cue";

// A local time of day in milliseconds after midnight: the stand-in stamps each command
// with it as the command arrives, before the line is written.
inline unsigned long MillisecondsOfDay(const SYSTEMTIME& time)
{
    return ((time.wHour * 60UL + time.wMinute) * 60UL + time.wSecond) * 1000UL + time.wMilliseconds;
}

// One logged command, as read back.
struct LoggedCommand {
    unsigned long arrivedMs = 0; // MillisecondsOfDay of its arrival
    unsigned long long tag = 0;
    unsigned long size = 0;
    std::string text; // the bytes, non-printable ones as '.'
    std::string hex;  // the bytes as hex pairs: "32 7C 31"
};

// The line for one command, with its line end.
inline std::string FormatLogLine(const SYSTEMTIME& time, const COPYDATASTRUCT& data)
{
    char head[96];
    std::snprintf(head, sizeof head, "%02u:%02u:%02u.%03u dwData=%llu cbData=%lu text=\"", time.wHour, time.wMinute,
                  time.wSecond, time.wMilliseconds, static_cast<unsigned long long>(data.dwData), data.cbData);
    std::string text;
    std::string hex;
    const auto* bytes = static_cast<const unsigned char*>(data.lpData);
    for (DWORD i = 0; bytes && i < data.cbData; ++i) {
        text += (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"') ? static_cast<char>(bytes[i]) : '.';
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        hex += pair;
    }
    return head + text + "\" hex=" + hex + "\r\n";
}

// The command a log line records; none for any other line (the ready and waiting lines).
inline std::optional<LoggedCommand> ParseLogLine(const std::string& line)
{
    constexpr char TAG[] = " dwData=";
    constexpr char SIZE[] = " cbData=";
    constexpr char TEXT[] = " text=\"";
    constexpr char HEX[] = "\" hex="; // the text holds no quote, so this ends it
    const std::size_t tagAt = line.find(TAG);
    const std::size_t sizeAt = tagAt == std::string::npos ? tagAt : line.find(SIZE, tagAt);
    const std::size_t textAt = sizeAt == std::string::npos ? sizeAt : line.find(TEXT, sizeAt);
    if (textAt == std::string::npos)
        return std::nullopt;
    const std::size_t textBegin = textAt + sizeof TEXT - 1;
    const std::size_t hexAt = line.find(HEX, textBegin);
    if (hexAt == std::string::npos)
        return std::nullopt;
    LoggedCommand command;
    unsigned hours = 0;
    unsigned minutes = 0;
    unsigned seconds = 0;
    unsigned milliseconds = 0;
    if (std::sscanf(line.c_str(), "%2u:%2u:%2u.%3u", &hours, &minutes, &seconds, &milliseconds) == 4)
        command.arrivedMs = ((hours * 60UL + minutes) * 60UL + seconds) * 1000UL + milliseconds;
    command.tag = std::strtoull(line.c_str() + tagAt + sizeof TAG - 1, nullptr, 10);
    command.size = std::strtoul(line.c_str() + sizeAt + sizeof SIZE - 1, nullptr, 10);
    command.text = line.substr(textBegin, hexAt - textBegin);
    command.hex = line.substr(hexAt + sizeof HEX - 1);
    while (!command.hex.empty() && (command.hex.back() == '\r' || command.hex.back() == '\n'))
        command.hex.pop_back();
    return command;
}
