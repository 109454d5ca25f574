// Talking to the remote management board: the request wrapper with its
// retries and recovery, the SMIF handshake that fixes the board class, the
// board time, the board reset, and a convenience that frames one command.
//
// Descriptors are handles of the platform seam (vsx::platform().open of
// /dev/vdnhealth/vtqd with O_RDWR). Packets and reply areas passed to the
// driver lie in low memory (vsx::low_alloc), their addresses in the 32-bit
// fields of tqm_sendpkt_req.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/vtqd.h>

// The board agent's descriptor of the node, -1 while closed. set_smif,
// set_smif_time and tqm_reset_board work on it.
extern int tqm_fd;
// TQM_CLASS_ZBK or TQM_CLASS_YQP, set by set_smif.
extern int tqm_class;
// The agent's debug flag (-d OK): gates the reset log line.
extern int tqm_debug;

// Result codes of the board calls.
enum : int { TQM_FAILED = 0, TQM_OK = 1, TQM_ERROR_REPLY = 2 };

// Issues one driver request (req may be null for requests without argument).
// EBUSY is tried again at once, up to 5 attempts in all; any other error
// ends the attempts. Then:
//  - all attempts failed: a reply area holding code 0x8034 with error 62 is
//    a success (1); otherwise the board is recovered (set_smif(1), else a
//    reset) and the result is 0 with the reply area zeroed;
//  - TQM_SENDPKT answered: the reply code must be 0x8000 + the command of
//    the request packet or 0xFFFF, else 0; code 0xFFFF or a non-zero error
//    code is an error reply (2), except 0x8034 with error 62 (1);
//  - anything else answered: 1.
// A result of 0 always leaves the reply area zeroed.
int tqm_request(int descriptor, unsigned long request, tqm_sendpkt_req *req);

// The SMIF handshake on tqm_fd: 1 done, 0 failed, 3 a board of neither class.
// Mode 0 is the start-up handshake, mode 1 the recovery; other modes only
// read the class.
int set_smif(int mode);
int set_smif_on(int descriptor, int mode);

// Gives the board the host's local time: 1 done, 2 error reply, 0 failed.
int set_smif_time();

// TQM_RESET on tqm_fd: 1 when the driver took it, else 0.
int tqm_reset_board();
int tqm_reset_board_on(int descriptor);

// Length of the status reply and of the server information of the current
// board class.
size_t tqm_status_len();
size_t tqm_server_info_len();

// Sends one whole packet (its header included, packet_len bytes, at least
// TQM_PKT_HDR_LEN and at most TQM_PKT_MAX) with a single TQM_SENDPKT
// request, and copies the reply area (reply_len bytes, at most 65535) back
// into reply. The buffers may be ordinary memory: they are copied through
// low memory. reply may be null with reply_len 0. Nothing is tried again,
// recovered or logged, and the reply is not looked at: this is the send of
// a program that only passes a packet on (the peer managers' trap copy).
// Returns the ioctl's result; -1 with errno EINVAL for a length out of
// bounds and ENOMEM when no low memory is left, without a request.
int tqm_sendpkt_once(int descriptor, const void *packet, size_t packet_len, void *reply, size_t reply_len);

// The board agent's send: the same packet and reply through tqm_request,
// with its retries and recovery. Result as tqm_request; 0 also when a
// length is out of bounds or no low memory is left.
int tqm_send(int descriptor, const void *packet, size_t packet_len, void *reply, size_t reply_len);

// Frames a packet of the command with payload_len bytes of payload after the
// header and sends it as tqm_send does.
int tqm_command(int descriptor, uint16_t command, const void *payload, size_t payload_len, void *reply,
                size_t reply_len);

// Builds the set-status request of the board class from a status reply that
// was just read: new low half of the flags and new board time (0 = none).
// Returns the request length (60 or 100).
size_t tqm_build_set_status(const tqm_status &status, int board_class, uint16_t flags_low, uint32_t board_time,
                            tqm_set_status &out);
