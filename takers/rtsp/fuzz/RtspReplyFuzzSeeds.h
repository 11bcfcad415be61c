// Seeds of rtsp_reply_fuzz, written by its _seeds program and replayed by the tests: the
// multicast byte, then a reply as cameras and the test peer send them, well-formed and broken.
#pragma once

#include <string>
#include <vector>

namespace rtspfuzz {

inline std::vector<std::string> RtspReplySeeds() {
  const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";
  return {
      "\x00RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: application/sdp\r\nContent-Length: " +
          std::to_string(sdp.size()) + "\r\n\r\n" + sdp,
      "\x00RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: 12AB;timeout=60\r\n"
      "Transport: RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971\r\n\r\n",
      "\x01RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 9\r\nTransport: RTP/AVP;multicast;destination=239.1.1.1;port=5004;ttl=16\r\n\r\n",
      "\x00RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
      "\x00RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nabc",
      "\x00RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
      "\x00RTSP/1.0 200 OK\r\nContent-Length: 16777217\r\n\r\n",
      "\x00RTSP/1.0 200 OK\r\nContent-Length: 40\r\n\r\nshort",
      "\x01RTSP/1.0 200 OK\nSession: ;;\nTransport: port=-;destination=;ttl=\n\n",
      "\x00RTSP/1.0 200 OK\r\nSession: x\r\n",
      "\x00garbage without a header end",
      // The second generation: 401 challenges as the scripted fake camera and cameras send them,
      // and GET_PARAMETER answers.
      "\x02RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth\"\r\n\r\n",
      "\x02RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Digest realm=\"c\\\"am\", NONCE=\"x\", "
      "qop=\"auth,auth-int\", algorithm=MD5-sess, opaque=\"5ccc\"\r\nWWW-Authenticate: Basic\r\n\r\n",
      "\x03RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: 12345678;timeout=3\r\n\r\n",
  };
}

}  // namespace rtspfuzz
