// The error table: one message per code, and the look-up that turns a code into its text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "orv/api_errors.h"

namespace orv::core {

// One row of the table: a numeric API error code paired with the text API_GetErrorText copies out
// for it. The rows are constexpr, so the whole table is fixed at compile time and the static
// checks below can walk it.
struct ErrorEntry {
  // Matched by value in find_entry; the ordering check requires the row at index i to hold exactly
  // i.
  int32_t code;
  // Points at a string literal with static storage, so it stays valid for the life of the program;
  // the look-up copies its bytes, including the terminator, into the caller's buffer rather than
  // handing the pointer out.
  const char* message;
};

// Messages are the system's own texts, kept byte for byte (odd spellings and blanks included):
// tools and logs in the field match on them as they are.
constexpr std::array<ErrorEntry, 220> error_table = {{
    // General
    ErrorEntry{API_ERR_NO_ERROR, "No Error"},
    ErrorEntry{API_ERR_NO_MESSAGE, "Unable to find a corresponding error message"},
    ErrorEntry{API_ERR_INVALID_TTY, "Invalid TTY number passed to function"},
    ErrorEntry{API_ERR_OPEN_FILE, "Error Opening File"},
    ErrorEntry{API_ERR_CLOSE_FILE, "Error Closing File"},
    ErrorEntry{API_ERR_CREATE_FILE, "Error Creating File"},
    ErrorEntry{API_ERR_ALLOCATION, "Error Allocation Failed"},
    ErrorEntry{API_ERR_INVALID_PARAMETERS, "Error Invalid Parameters"},
    ErrorEntry{API_ERR_NOT_IMPLEMENTED, "Function not implemented"},
    ErrorEntry{API_ERR_CHAR_CONVERSION, "Char conversion out of 0-9"},

    // Serial ports
    ErrorEntry{API_ERR_UART_OPEN, "Error opening Uart"},
    ErrorEntry{API_ERR_UART_CLOSE, "Error closing Uart"},
    ErrorEntry{API_ERR_UART_WRITE, "Error writing to Uart"},
    ErrorEntry{API_ERR_UART_READ, "Error reading from Uart"},
    ErrorEntry{API_ERR_UART_IOCTL, "Error in Uart ioctl"},
    ErrorEntry{API_ERR_UART_SET_CONFIG, "Error setting Uart config"},
    ErrorEntry{API_ERR_UART_GET_CONFIG, "Error getting Uart config"},
    ErrorEntry{API_ERR_UART_SET_BAUDRATE, "Error setting Uart baudrate"},
    ErrorEntry{API_ERR_UART_GET_BAUDRATE, "Error getting Uart baudrate"},
    ErrorEntry{API_ERR_UART_TIMER, "Error in setting Timer for UART"},

    // Watchdog
    ErrorEntry{API_ERR_WATCHDOG_OPEN, "Error opening Watchdog"},
    ErrorEntry{API_ERR_WATCHDOG_SET_TIMEOUT, "Error Setting Watchdog Timeout"},
    ErrorEntry{API_ERR_WATCHDOG_KEEP_ALIVE, "Error keep Watchdog Time Alive"},
    ErrorEntry{API_ERR_WATCHDOG_WRITE, "Error Watchdog Write"},

    // Timers
    ErrorEntry{API_ERR_TIMEOUT, "Time Out Error"},
    ErrorEntry{API_ERR_INVALID_TIMER, "Invalid timer"},

    // SPI link
    ErrorEntry{API_ERR_SPI_READ, "Error reading from SPI"},
    ErrorEntry{API_ERR_SPI_WRITE, "Error writing to SPI"},
    ErrorEntry{API_ERR_SPI_TRANSMISSION, "Error if spi transmission fails"},
    ErrorEntry{API_ERR_SPI_CHECKSUM, "Error if checksum test fails"},
    ErrorEntry{API_ERR_SPI_HEADER, "SPI message header wrong"},

    // Process priority
    ErrorEntry{API_ERR_GET_PRIORITY, " Failed to get priority of process"},
    ErrorEntry{API_ERR_SET_PRIORITY, " Failed to set priority of process"},

    // PPS, GNSS pins and power-management unit
    ErrorEntry{API_ERR_PPS_NULL_CALLBACK, "PPS Call back function set to NULL"},
    ErrorEntry{API_ERR_GNSS_PIN_LEVEL, "Invalid Pin Level settings for GNSS"},
    ErrorEntry{API_ERR_PMU_OPEN, "Error opening PMU device descriptor"},
    ErrorEntry{API_ERR_PMU_INVALID_COMMAND, "Invalid Command returned by PMU, query failed"},
    ErrorEntry{API_ERR_NO_BATTERY, "No battery"},
    ErrorEntry{API_ERR_PMU_NULL_CALLBACK, "PMU Call back function set to NULL"},
    ErrorEntry{API_ERR_PMU_THREAD_CREATE, "PMU thread creation error"},
    ErrorEntry{API_ERR_PMU_SEMAPHORE_CREATE, "PMU semaphore creation error"},
    ErrorEntry{API_ERR_PPS_OPEN, "Unable to open PPS device descriptor"},

    // Bluetooth
    ErrorEntry{API_ERR_BT_INIT, "Error while Bluetooth Initialization"},
    ErrorEntry{API_ERR_BT_OPEN, "Unable to open Bluetooth file descriptor"},
    ErrorEntry{API_ERR_BT_WRITE, "Error writing to Bluetooth"},
    ErrorEntry{API_ERR_BT_READ, "Error reading from Bluetooth"},
    ErrorEntry{API_ERR_BT_ENCRYPTION, "Bluetooth Encryption Fail"},
    ErrorEntry{API_ERR_BT_PROFILE, "Failed to set Bluetooth profile"},
    ErrorEntry{API_ERR_BT_NULL_CALLBACK, "Bluetooth Call back function set to NULL"},
    ErrorEntry{API_ERR_BT_DISCONNECTED, "Remote Bluetooth Connection disconnected"},
    ErrorEntry{API_ERR_BT_NOT_READY, "Bluetooth Module Not Ready"},
    ErrorEntry{API_ERR_BT_INVALID_MODE, "Bluetooth Module Invalid Mode"},
    ErrorEntry{API_ERR_BT_TASK_CREATE, "Bluetooth Task Creation Failure"},
    ErrorEntry{API_ERR_BT_SEMAPHORE_CREATE, "Bluetooth Semaphore Creation Failure"},

    // Display
    ErrorEntry{API_ERR_DISPLAY_RESET, "Error Resetting Display"},
    ErrorEntry{API_ERR_DISPLAY_INIT, "Error Initializing Display"},
    ErrorEntry{API_ERR_DISPLAY_OPEN, "Unable to open file /dev/display"},
    ErrorEntry{API_ERR_DISPLAY_PIXEL, "Unable to Set/Clear Pixel"},
    ErrorEntry{API_ERR_DISPLAY_RECTANGLE, "Invalid Rectangle Coordinates"},
    ErrorEntry{API_ERR_DISPLAY_COORDINATES, "Undefined pixel coordinates"},
    ErrorEntry{API_ERR_DISPLAY_CHARACTER, "Invalid Character"},
    ErrorEntry{API_ERR_DISPLAY_FONT_SIZE, "Invalid Font Size"},
    ErrorEntry{API_ERR_DISPLAY_ALLOCATION, "Unable to allocate memory"},
    ErrorEntry{API_ERR_DISPLAY_USER_CHAR_DEFINED, "User character already defined"},

    // Pushbuttons (69 is a NOR flash read failure)
    ErrorEntry{API_ERR_PUSHBUTTON_PROC_OPEN, "Unable to open /proc/pushbutton"},
    ErrorEntry{API_ERR_PUSHBUTTON_PROC_READ, "Unable to read /proc/pushbutton"},
    ErrorEntry{API_ERR_PUSHBUTTON_OPEN, "Unable to open /dev/pushbutton"},
    ErrorEntry{API_ERR_PUSHBUTTON_READ, "Unable to read /dev/pushbutton"},
    ErrorEntry{API_ERR_PUSHBUTTON_IOCTL, "Unable to ioctl /dev/pushbutton"},
    ErrorEntry{API_ERR_READING_NOR, "Error while reading NOR Flash"},
    ErrorEntry{API_ERR_PUSHBUTTON_INIT, "Error during Pushbutton API initializaion"},
    ErrorEntry{API_ERR_PUSHBUTTON_CLEANUP, "Error during Pushbutton API cleanup"},

    // USB
    ErrorEntry{API_ERR_USB_INIT, "Error during USB API initializaion"},
    ErrorEntry{API_ERR_USB_CLEANUP, "Error during USB API cleanup"},
    ErrorEntry{API_ERR_USB_MODE_NOT_NONE, "Current device mode is not USB_Mode_None"},
    ErrorEntry{API_ERR_USB_INVALID_MODE, "Invalid device mode"},
    ErrorEntry{API_ERR_USB_TASK_CREATE, "Failed to create USB task"},

    // NOR flash
    ErrorEntry{API_ERR_NOR_INIT, "NOR Flash Initialization failed "},
    ErrorEntry{API_ERR_NOR_CLEANUP, "NOR Flash cleanup failed "},
    ErrorEntry{API_ERR_NOR_INVALID_ADDRESS, "Invalid NOR Flash address "},
    ErrorEntry{API_ERR_NOR_SEEK, "NOR Flash seek fail "},
    ErrorEntry{API_ERR_NOR_ALLOCATION, "Memory Allocation failed"},
    ErrorEntry{API_ERR_NOR_READ, "NOR Flash Read fail "},
    ErrorEntry{API_ERR_NOR_WRITE, "NOR Flash Write fail "},

    // GSM modem
    ErrorEntry{API_ERR_GSM_OPEN, "Unable to open GSM port "},
    ErrorEntry{API_ERR_GSM_WRITE, "GSM Write Failed "},
    ErrorEntry{API_ERR_GSM_READ, "GSm Read Failed "},
    ErrorEntry{API_ERR_GSM_TASK_CREATE, "GSm create task Failed "},
    ErrorEntry{API_ERR_GSM_SEMAPHORE_CREATE, "GSm create semaphore Failed "},
    ErrorEntry{API_ERR_GSM_CONNECTION, "GSm connexion Failed "},
    ErrorEntry{API_ERR_GSM_UNDEFINED_PROTOCOL, "GSM Undefined Protocol"},
    ErrorEntry{API_ERR_GSM_PIN_CODE, " GSM pin code Error "},
    ErrorEntry{API_ERR_GSM_ACK, "GSM Ack Error"},
    ErrorEntry{API_ERR_GSM_INVALID_BAND, "GSM Invalid Band Settings"},
    ErrorEntry{API_ERR_GSM_CONNECTION_EXISTS, "GSM connexion already exists"},
    ErrorEntry{API_ERR_GSM_INVALID_BATTERY_STATUS, "GSM Invalid battery charge status"},
    ErrorEntry{API_ERR_GSM_INVALID_SIGNAL_STATUS, "GSM Invalid signal status"},
    ErrorEntry{API_ERR_GSM_INVALID_SERVICE_STATUS, "GSM Invalid service status"},
    ErrorEntry{API_ERR_GSM_INVALID_MESSAGE_STATUS, "GSM Invalid message status"},
    ErrorEntry{API_ERR_GSM_INVALID_CALL_STATUS, "GSM Invalid call status"},
    ErrorEntry{API_ERR_GSM_INVALID_ROAM_STATUS, "GSM Invalid roam status"},
    ErrorEntry{API_ERR_GSM_INVALID_SMS_FULL_STATUS, "GSM Invalid sms full status"},
    ErrorEntry{API_ERR_GSM_INVALID_ACTIVITY_STATUS, "GSM Invalid phone activity status"},
    ErrorEntry{API_ERR_GSM_INVALID_INIT_STATUS, "GSM Invalid init sequence status"},
    ErrorEntry{API_ERR_GSM_INVALID_NETWORK_STATUS, "GSM Invalid network status"},
    ErrorEntry{API_ERR_GSM_INIT_NOT_FINISHED, "GSM Init sequence not finished"},
    ErrorEntry{API_ERR_GSM_INVALID_MODE, "GSM invalid mode (data/command)"},
    ErrorEntry{API_ERR_GSM_OTHER, "GSM Other Error"},
    ErrorEntry{API_ERR_GSM_NULL_CALLBACK, "GSM Call Function is NULL"},

    // GSM circuit-switched data
    ErrorEntry{API_ERR_CSD_NO_CONNECTION, "GSM CSD NO Active Connection Present"},
    ErrorEntry{API_ERR_CSD_INVALID_MODE, "GSM CSD invalid csd mode"},
    ErrorEntry{API_ERR_CSD_BUSY, "GSM CSD Number Busy"},
    ErrorEntry{API_ERR_CSD_NO_ANSWER, "GSM CSD No Answer"},
    ErrorEntry{API_ERR_CSD_NO_CARRIER, "GSM CSD No Carrier"},
    ErrorEntry{API_ERR_CSD_DIAL_TIMEOUT, "GSM CSD Dial Timeout"},

    // GSM packet-switched data
    ErrorEntry{API_ERR_PSD_NO_CONNECTION, "GSM PSD NO Active Connection Present"},
    ErrorEntry{API_ERR_PSD_INVALID_PROTOCOL, "GSM PSD invalid protocol (UDP/TCP)"},
    ErrorEntry{API_ERR_PSD_INVALID_APN, "GSM PSD Invalid Access Point Name"},
    ErrorEntry{API_ERR_PSD_INVALID_LOGIN, "GSM PSD Invalid Login name"},
    ErrorEntry{API_ERR_PSD_INVALID_PASSWORD, "GSM PSD Invalid Password"},
    ErrorEntry{API_ERR_PSD_INVALID_LENGTH, "GSM PSD Invalid parameter Length"},
    ErrorEntry{API_ERR_PSD_GET_APN, "GSM PSD Failed to get APN Name"},
    ErrorEntry{API_ERR_PSD_SET_APN, "GSM PSD Failed to set APN in GSM PSD Mode"},
    ErrorEntry{API_ERR_PSD_APN_UNDEFINED, "GSM PSD Access Point Name is not yet defined"},
    ErrorEntry{API_ERR_PSD_GET_LOGIN, "GSM PSD Failed to get User Login"},
    ErrorEntry{API_ERR_PSD_SET_LOGIN, "GSM PSD Failed to set LOGIN in GSM PSD Mode"},
    ErrorEntry{API_ERR_PSD_LOGIN_UNDEFINED, "GSM PSD Login name is not yet defined"},
    ErrorEntry{API_ERR_PSD_GET_PASSWORD, "GSM PSD Failed to get Login Password"},
    ErrorEntry{API_ERR_PSD_SET_PASSWORD, "GSM PSD Failed to set PASSWORD in GSM PSD Mode"},
    ErrorEntry{API_ERR_PSD_PASSWORD_UNDEFINED, "GSM PSD Password is not yet defined"},
    ErrorEntry{API_ERR_PSD_GET_AUTODIAL, "GSM PSD Failed to get autodial status"},
    ErrorEntry{API_ERR_PSD_GET_REDIAL, "GSM PSD Failed to get number of redial"},
    ErrorEntry{API_ERR_PSD_INVALID_IP, "GSM PSD Invalid IP address"},
    ErrorEntry{API_ERR_PSD_INVALID_HOST, "GSM PSD Invalid Host Name"},
    ErrorEntry{API_ERR_PSD_NEGATIVE_READ, "GSM PSD Read Negative Number"},

    // GSM IP stack
    ErrorEntry{API_ERR_WIP_INVALID_OPTION, "WIP Invalid Option"},
    ErrorEntry{API_ERR_WIP_INVALID_OPTION_VALUE, "WIP Invalid Option Value"},
    ErrorEntry{API_ERR_WIP_NO_MEMORY, "WIP Not Enough Memory"},
    ErrorEntry{API_ERR_WIP_STACK_NOT_ALLOWED, "WIP Operation not allowed on Stack"},
    ErrorEntry{API_ERR_WIP_DEVICE_OPEN, "WIP Device Already Open"},
    ErrorEntry{API_ERR_WIP_NO_INTERFACE, "WIP Network interface not available"},
    ErrorEntry{API_ERR_WIP_BEARER_NOT_ALLOWED, "WIP Bearer Operation not allowed"},
    ErrorEntry{API_ERR_WIP_BEARER_BUSY, "WIP Bearer Line Busy"},
    ErrorEntry{API_ERR_WIP_BEARER_NO_ANSWER, "WIP Bearer No answer"},
    ErrorEntry{API_ERR_WIP_BEARER_NO_CARRIER, "WIP Bearer No carrier"},
    ErrorEntry{API_ERR_WIP_BEARER_NO_SIM, "WIP Bearer no SIM present"},
    ErrorEntry{API_ERR_WIP_BEARER_SIM_NOT_READY, "WIP Bearer SIM not ready"},
    ErrorEntry{API_ERR_WIP_BEARER_GPRS_FAILURE, "WIP Bearer GPRS network Failure"},
    ErrorEntry{API_ERR_WIP_BEARER_LCP, "WIP Bearer PPP LCP Negociation failed"},
    ErrorEntry{API_ERR_WIP_BEARER_AUTH, "WIP Bearer PPP Authentification Failed"},
    ErrorEntry{API_ERR_WIP_BEARER_IPCP, "WIP Bearer PPP IPCP Negociation failed"},
    ErrorEntry{API_ERR_WIP_BEARER_PEER_TERMINATED, "WIP Bearer PPP Peer Terminates Session"},
    ErrorEntry{API_ERR_WIP_BEARER_PEER_NO_ECHO, "WIP Bearer PPP Peer No Answer to echo"},
    ErrorEntry{API_ERR_WIP_CALL_REFUSED, "WIP Incoming Call refused"},
    ErrorEntry{API_ERR_WIP_PING_CHANNEL, "WIP Error on Ping Channel"},
    ErrorEntry{API_ERR_WIP_FLASH_WRITE, "WIP Error writing configuration in Flash"},
    ErrorEntry{API_ERR_WIP_FLASH_READ, "WIP Error reading configuration in Flash"},
    ErrorEntry{API_ERR_WIP_BAD_INDEX, "WIP Bad Index"},
    ErrorEntry{API_ERR_WIP_BAD_STATE, "WIP Bad State"},
    ErrorEntry{API_ERR_WIP_BAD_PORT, "WIP Bad Port Number"},
    ErrorEntry{API_ERR_WIP_BAD_PORT_STATE, "WIP Bad Port State"},
    ErrorEntry{API_ERR_WIP_NOT_SUPPORTED, "WIP Option Not Supported"},
    ErrorEntry{API_ERR_WIP_ALLOCATION, "WIP Memory Allocation Error"},
    ErrorEntry{API_ERR_WIP_BAD_PROTOCOL, "WIP Bad Protocol"},
    ErrorEntry{API_ERR_WIP_NO_FREE_SOCKET, "WIP No More Free Socket"},
    ErrorEntry{API_ERR_WIP_CHANNEL_CREATE, "WIP Error During Channel Creation"},
    ErrorEntry{API_ERR_WIP_FTP_ACTIVE, "WIP FTP Session Already Active"},
    ErrorEntry{API_ERR_WIP_PEER_CLOSE, "WIP Peer Close"},
    ErrorEntry{API_ERR_WIP_UNREACHABLE, "Destination Unreachable"},
    ErrorEntry{API_ERR_WIP_CONNECTION_RESET, "WIP Connection Reset By Peer"},
    ErrorEntry{API_ERR_WIP_STACK_STARTED, "WIP Stack Already Started"},

    // External UHF
    ErrorEntry{API_ERR_UHF_OPEN, "External UHF unale to Open"},
    ErrorEntry{API_ERR_UHF_IOCTL, "External UHF IOCTL Failed"},
    ErrorEntry{API_ERR_UHF_COMMUNICATION, "External UHF communication Fail"},
    ErrorEntry{API_ERR_UHF_INVALID_SERIAL_MODE, "Invalid SerialMode for External UHF"},

    // GPIO driver and timer
    ErrorEntry{API_ERR_GPIO_OPEN, "Error opening GPIO driver"},
    ErrorEntry{API_ERR_GPIO_IOCTL, "Error Ioctl GPIO driver"},
    ErrorEntry{API_ERR_GPIO_DEV_OPEN, "Unable to open /dev/gpio "},
    ErrorEntry{API_ERR_TIMER_READ, "Error reading timer"},

    // NOR parameters
    ErrorEntry{API_ERR_NOR_PARAM_NOT_INITIALIZED, "NOR parameter is not initialized"},
    ErrorEntry{API_ERR_NOR_PARAM_INVALID_STRING, "NOR parameter invalid string"},

    // Mount task
    ErrorEntry{API_ERR_MOUNT_SEMAPHORE_CREATE, "Error creating mount semaphore"},
    ErrorEntry{API_ERR_MOUNT_TASK_CREATE, "Error creating mount task"},

    // Tasks
    ErrorEntry{API_ERR_TASK_INIT_ATTRIBUTES, "Task failed to init attributes"},
    ErrorEntry{API_ERR_TASK_SET_STACK, "Task failed to set stack"},
    ErrorEntry{API_ERR_TASK_SET_SCHEDULING, "Task failed to set scheduling"},
    ErrorEntry{API_ERR_TASK_GET_SCHEDULING, "Task failed to get scheduling"},
    ErrorEntry{API_ERR_TASK_SET_SCHEDULER, "Task failed to set scheduler"},
    ErrorEntry{API_ERR_TASK_INVALID_ID, "Invalid Task identifier"},
    ErrorEntry{API_ERR_TASK_CREATE, "Task creation failure"},

    // Version and SIM
    ErrorEntry{API_ERR_VERSION_NOT_AVAILABLE, "Required version not available"},
    ErrorEntry{API_ERR_SIM_NOT_READY, "SIM card is not ready"},
    ErrorEntry{API_ERR_SIM_NOT_INSERTED, "SIM card is not inserted"},

    // I/O extender
    ErrorEntry{API_ERR_EXTENDER_OPEN, "unable to open extender file descriptor"},
    ErrorEntry{API_ERR_EXTENDER_WRITE, "Error writing to extender"},
    ErrorEntry{API_ERR_EXTENDER_READ, "Error reading from extender"},
    ErrorEntry{API_ERR_EXTENDER_CLEANUP, "Extender cleanup failed"},
    ErrorEntry{API_ERR_EXTENDER_INVALID_GPIO, "Extender Invalid GPIO Number (1 to 8)"},
    ErrorEntry{API_ERR_EXTENDER_FORCE_INPUT, "Can not force an Extender GPIO input value"},

    // Baud rate
    ErrorEntry{API_ERR_BAUDRATE_NOT_SUPPORTED, "baudrate value is not supported"},

    // GSM start-up
    ErrorEntry{API_ERR_GSM_POWER_OFF, "fail to set GSM power to false"},
    ErrorEntry{API_ERR_GSM_POWER_ON, "fail to set GSM power to true"},
    ErrorEntry{API_ERR_GSM_SIGNAL_ON, "fail to set GSM module signal to true"},
    ErrorEntry{API_ERR_GSM_SIGNAL_OFF, "fail to set GSM module signal to false"},
    ErrorEntry{API_ERR_GSM_SEND_ATE0, "fail to send ATE0 (echo on)"},
    ErrorEntry{API_ERR_GSM_ATE0_NOT_ACKED, "ATE0 (echo on) not acknowledged"},
    ErrorEntry{API_ERR_GSM_SEND_ATF0, "fail to send AT&F0 (reset to factory setting)"},
    ErrorEntry{API_ERR_GSM_ATF0_NOT_ACKED, "AT&F0 (reset to factory setting) not acknowledged"},
    ErrorEntry{API_ERR_GSM_SEND_CFUNC, "fail to send AT+CFUNC=1 (start GSM firmware)"},
    ErrorEntry{API_ERR_GSM_CFUNC_NOT_ACKED, "AT+CFUNC=1 (start GSM firmware) not acknowledged"},
    ErrorEntry{API_ERR_GSM_COMMAND_MODE, "GSM swith to command mode failed"},
    ErrorEntry{API_ERR_WIP_SEND_START_STACK, "WIP Send Cmd to Start IP Stack failed"},
    ErrorEntry{API_ERR_WIP_SEND_CONFIG_STACK, "WIP Send Cmd to configure IP Stack failed"},
    ErrorEntry{API_ERR_WIP_SEND_OPEN_BEARER, "WIP Send Cmd to Open GPRS bearer failed"},
    ErrorEntry{API_ERR_WIP_SEND_APN, "WIP Send APN failed"},
    ErrorEntry{API_ERR_WIP_SEND_LOGIN, "WIP Send GPRS Login failed"},
    ErrorEntry{API_ERR_WIP_SEND_PASSWORD, "WIP Send GPRS Password failed"},
    ErrorEntry{API_ERR_WIP_SEND_START_BEARER, "WIP Send Start GPRS bearer failed"},
    ErrorEntry{API_ERR_WIP_CONFIG_STACK, "WIP Config Stack IP failed"},
    ErrorEntry{API_ERR_GSM_INVALID_NETWORK_SETTINGS, "GSM Invalid Network Settings"},
}};

namespace {

// Start of the text written for a code with no row; the hexadecimal digits of the code follow
// directly after the 0x.
constexpr char kUnknownPrefix[] = "Unknown error code: 0x";
// sizeof counts the terminating NUL of the array, so subtracting 1 gives the visible length; the
// prefix is copied without its terminator and the digits go where it would have been.
constexpr std::size_t kUnknownPrefixLength = sizeof kUnknownPrefix - 1;
// Upper bound on the digits written, since each hex digit carries 4 bits of the 32-bit value; it
// also caps the digit-count loop so no shift reaches 32 bits.
constexpr std::size_t kMaxHexDigits = 8;  // a 32-bit value
// Indexed by a 4-bit value from 0 to 15, so every nibble maps to one lower-case digit; the
// trailing NUL of the literal is never read.
constexpr char kHexDigits[] = "0123456789abcdef";

// Compile-time walk of the table that is true only when each row's code equals its index; with the
// static_assert below, this means the 220 rows hold codes 0 through 219 without gaps or repeats.
constexpr bool rows_in_code_order() {
  for (std::size_t i = 0; i < error_table.size(); ++i) {
    // The index is cast to int32_t to compare with the signed code; the table is far smaller than
    // the int32_t range, so the cast loses nothing.
    if (error_table[i].code != static_cast<int32_t>(i)) {
      // A single out-of-place row fails the check; for instance, a row inserted in the middle
      // shifts every later code off its index.
      return false;
    }
  }
  return true;
}

// Compile-time check that every message plus its terminating NUL fits a buffer of
// API_ERROR_TEXT_SIZE bytes, so the copy in API_GetErrorText stays within that size for every
// known code.
constexpr bool messages_fit_text_size() {
  // Range-for over every row; one overlong message fails the whole check.
  for (const ErrorEntry& entry : error_table) {
    // std::char_traits<char>::length is used because it can run in a constant expression, which
    // std::strlen cannot; the comparison is >= because a message of exactly API_ERROR_TEXT_SIZE
    // characters would leave no room for the NUL.
    if (std::char_traits<char>::length(entry.message) >= API_ERROR_TEXT_SIZE) {
      return false;
    }
  }
  return true;
}

// Row i holds code i, so a code is also its row's index; the look-up below does not rely on it.
static_assert(rows_in_code_order(), "error_table must hold code i in row i");
// Fails the build when a message is edited or added that is too long for the caller's buffer size.
static_assert(messages_fit_text_size(), "a message does not fit API_ERROR_TEXT_SIZE");
// Covers the worst case of the fallback text: the prefix, all 8 digits of a value such as
// 0xffffffff, and the NUL, which the strict < leaves room for.
static_assert(kUnknownPrefixLength + kMaxHexDigits < API_ERROR_TEXT_SIZE,
              "the unknown-code text does not fit API_ERROR_TEXT_SIZE");

// Linear scan over all 220 rows that returns the first row whose code matches, or nullptr; because
// the codes are unique, the first match is the only one. A negative code, or one of 220 or above,
// finds nothing.
const ErrorEntry* find_entry(int32_t code) {
  for (const ErrorEntry& entry : error_table) {
    if (entry.code == code) {
      return &entry;
    }
  }
  // nullptr tells the caller to fall back to the formatted hexadecimal text.
  return nullptr;
}

// Formats by hand rather than with snprintf so that the call stays safe in signal handlers.
void write_unknown_code_text(int32_t code, char* text) {
  // Only the prefix's visible characters are copied; the digits are placed right after them, and
  // the string is terminated once they are written.
  std::memcpy(text, kUnknownPrefix, kUnknownPrefixLength);
  // The signed code is converted to unsigned, so a negative code prints its two's-complement bits
  // (for example, -1 becomes ffffffff), and the right shifts below are logical rather than
  // sign-extending.
  const auto value = static_cast<uint32_t>(code);
  // Starts at 1 so that code 0 still prints one digit; each pass adds a digit while bits remain
  // above those already counted. For 300 (0x12c): 300 >> 4 is 18, 300 >> 8 is 1 and 300 >> 12 is
  // 0, so digits ends at 3.
  std::size_t digits = 1;
  // The digits < kMaxHexDigits test runs first, so once 8 digits are counted the shift by 32,
  // which is undefined for a 32-bit value, is never evaluated.
  while (digits < kMaxHexDigits && (value >> (4 * digits)) != 0) {
    ++digits;
  }
  // out points at where the prefix's terminator would sit, the first byte after the visible
  // prefix.
  char* out = text + kUnknownPrefixLength;
  // Fills from the right: digit i is nibble i counted from the low end. For 300, i = 0 writes c to
  // out[2], i = 1 writes 2 to out[1] and i = 2 writes 1 to out[0], giving 0x12c.
  for (std::size_t i = 0; i < digits; ++i) {
    // value >> (4 * i) brings nibble i to the bottom, and & 0xF keeps only those 4 bits, an index
    // from 0 to 15 into kHexDigits.
    out[digits - 1 - i] = kHexDigits[(value >> (4 * i)) & 0xFU];
  }
  // Terminates after the last digit; the text ends at most kUnknownPrefixLength + 8 + 1 bytes in,
  // which the static_assert keeps within API_ERROR_TEXT_SIZE.
  out[digits] = '\0';
}

}  // namespace

}  // namespace orv::core

// Copies the text for `code` into `text`, which must hold API_ERROR_TEXT_SIZE bytes, the size the
// static checks measure against. Returns API_ERR_INVALID_PARAMETERS when text is null,
// API_ERR_NO_MESSAGE after writing the hexadecimal fallback for an unknown code, and
// API_ERR_NO_ERROR otherwise.
int32_t API_GetErrorText(int32_t code, char* text) {
  // A null buffer is rejected before any look-up, and nothing is written.
  if (text == nullptr) {
    // Returned directly; API_ERR_INVALID_PARAMETERS has its own row, so its text can also be
    // looked up.
    return API_ERR_INVALID_PARAMETERS;
  }
  // A code that has a row always yields a non-null pointer, since find_entry scans every row.
  const orv::core::ErrorEntry* entry = orv::core::find_entry(code);
  // For an unknown code the buffer still receives text, alongside the API_ERR_NO_MESSAGE return;
  // for example, code 300 yields "Unknown error code: 0x12c".
  if (entry == nullptr) {
    orv::core::write_unknown_code_text(code, text);
    // API_ERR_NO_MESSAGE is itself code 1 in the table, so a caller can pass this return value
    // back in and get its text.
    return API_ERR_NO_MESSAGE;
  }
  // strlen + 1 includes the terminator, so the caller gets a complete C string; messages with
  // leading or trailing blanks are copied with those blanks.
  std::memcpy(text, entry->message, std::strlen(entry->message) + 1);
  // API_ERR_NO_ERROR, code 0 in the table, signals that a message was found.
  return API_ERR_NO_ERROR;
}
