"""The exam page's media functions in the real client: the media module
loaded with the first camera and not before, the camera window shows the
synthetic camera, snapshots, the live push on nginx-rtmp as ffprobe reads
it, the recording returned as an MP4 clip, the stop order of the streaming
service when a window closes with everything running, stream players
reporting their states to the page, and the failure replies of a client
whose media module cannot be loaded."""

import base64
import os
import re
import signal
import subprocess
import time
import unittest

from e2e_case import ClientCase, qe

import quorvex_rtmp as rtmp  # noqa: E402  (found through e2e_case's path)

CAMERA = "Quorvex Test Camera"
CAMERA_PATH = "synthetic:" + CAMERA

# The synthetic camera's colour bars, left to right.
BARS = (("white", (255, 255, 255)), ("yellow", (255, 255, 0)), ("cyan", (0, 255, 255)), ("green", (0, 255, 0)),
        ("magenta", (255, 0, 255)), ("red", (255, 0, 0)), ("blue", (0, 0, 255)), ("black", (0, 0, 0)))

# What the streaming service does when a window closes during a recording
# and a push, from the first stop to its release.
STOP_ORDER = ["Nlss_StopRecord", "Nlss_StopLiveStream", "Nlss_ChildVideoSwitchSoloPreview", "Nlss_StopVideoPreview",
              "Nlss_ChildVideoStopCapture", "Nlss_ChildVideoClose", "Nlss_ChildAudioStopCapture",
              "Nlss_ChildAudioClose", "Nlss_SetVideoSamplerCB", "Nlss_SetStatusCB", "Nlss_Stop", "Nlss_UninitParam",
              "Nlss_Destroy"]


def read_pixels(png):
    """(width, height, RGB bytes) of a picture, through ImageMagick."""
    raw = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", png], stdout=subprocess.PIPE, check=True,
                          text=True).stdout.split()
    return int(size[0]), int(size[1]), raw


TEST_BARS = ["yellow", "cyan", "green", "magenta", "red", "blue"]

MEDIA_MODULE = "libquorvex_media.so"
# (libyuv is not among them: WebKit's image decoders load it too.)
MEDIA_FILES = re.compile(r"/(libquorvex_media|libvlc|libavdevice|libavcodec|libavformat|libturbojpeg)\.so")


def mapped_media(pid):
    """The media module and the libraries only media loads that a process
    has loaded."""
    with open("/proc/%d/maps" % pid) as f:
        return sorted({m.group(1) for m in map(MEDIA_FILES.search, f) if m})


def bar_sequence(png, row_fraction=0.25):
    """The colour bars met along one row of a picture, in order, each named
    once per run of at least four pixels near its colour."""
    width, height, raw = read_pixels(png)
    y = int(height * row_fraction)
    names, run_name, run = [], None, 0
    for x in range(width):
        pixel = raw[(y * width + x) * 3:(y * width + x) * 3 + 3]
        name = next((n for n, c in BARS if all(abs(pixel[i] - c[i]) < 60 for i in range(3))), None)
        run = run + 1 if name == run_name else 1
        run_name = name
        if name and run == 4 and (not names or names[-1] != name):
            names.append(name)
    return names


def coloured_bars(png):
    """The bars other than white and black met along a row, in order."""
    return [n for n in bar_sequence(png) if n in TEST_BARS]


class MediaCase(ClientCase):
    env = {"QUORVEX_TEST_CAMERAS": CAMERA, "QUORVEX_TEST_MICROPHONES": "Quorvex Test Microphone"}

    def setUp(self):
        super().setUp()
        self.tmp = os.path.join(self.workdir, "tmp")
        os.makedirs(self.tmp)
        self.trace = os.path.join(self.workdir, "nlss-trace.txt")
        # The client's temporary folder (snapshots, recordings) and the
        # streaming service's call trace.
        self.client.env_extra.update({"TMPDIR": self.tmp, "QUORVEX_TEST_NLSS_TRACE": self.trace})
        self.rtmp = rtmp.RtmpServer(os.path.join(self.workdir, "rtmp")).start()
        self.addCleanup(self.rtmp.stop)
        self.push_url = self.rtmp.url("exam")

    def camera_rect(self, window=None):
        """A camera window on the screen at the right of the page window,
        clear of the spot that refocus_page clicks."""
        x, y, w, h = qe.geometry(window or self.page.main)
        return {"left": x + w - 360, "top": y + 60, "width": 320, "height": 240}

    def preview(self, window=None, size=(640, 480)):
        params = dict(self.camera_rect(window), resolution_w=size[0], resolution_h=size[1], path=CAMERA_PATH)
        return self.page.call("StartPreview", params, window=window)

    def start_push(self, window=None):
        self.page.call("SetLivePushUrl", {"push_url": self.push_url}, window=window, reply=False)
        return self.page.call("StartLivePush", window=window, timeout=30)

    def camera_window(self):
        found = qe.wait_window("VideoWnd", 20)
        self.assertTrue(found, "the camera window shows")
        return found

    def window_shot(self, window, name):
        path = os.path.join(self.output, name + ".png")
        qe.screenshot(path, window)
        return path

    def assertShowsBars(self, window, name, message):
        def bars():
            return coloured_bars(self.window_shot(window, name))
        self.assertEventually(lambda: bars() == TEST_BARS, "%s (seen: %r)" % (message, bars()), timeout=20)

    def trace_calls(self):
        """The streaming service's calls so far, in order."""
        try:
            with open(self.trace) as f:
                return [line.split("\t")[0] for line in f if line.strip()]
        except OSError:
            return []

    def calls_since_last(self, name):
        calls = self.trace_calls()
        return calls[len(calls) - calls[::-1].index(name):] if name in calls else []

    def tmp_files(self):
        """The files below the client's temporary folder (a camera window
        keeps a private recording folder there for its life)."""
        return sorted(os.path.relpath(os.path.join(d, f), self.tmp) for d, _, files in os.walk(self.tmp) for f in files)


class CameraTest(MediaCase):
    def test_preview_paints_the_test_picture_and_snapshots_decode_to_the_frame_size(self):
        self.login_to_exam()
        before = self.page.call("CaptureImage")
        self.assertEqual((before["flag"], before["reply"]), (False, {"code": 0, "message": "", "data": {"img": ""}}))

        refused = self.preview(size=(640, 360))
        self.assertEqual((refused["flag"], refused["reply"]["code"], refused["reply"]["message"]),
                         (True, 1, "不支持的分辨率"))
        time.sleep(1)
        self.assertEqual(qe.windows("VideoWnd"), [], "no camera window for an unsupported size")
        self.assertEqual(mapped_media(self.client.proc.pid), [], "no media library before the first camera")

        started = self.preview()
        self.assertEqual((started["flag"], started["reply"]["code"]), (True, 0))
        camera = self.camera_window()
        self.assertLessEqual({"libquorvex_media", "libavdevice", "libvlc"}, set(mapped_media(self.client.proc.pid)),
                             "the first camera loads the media module")
        self.assertShowsBars(camera, "camera-window", "the camera window shows the test picture's bars")
        self.shot("camera-preview")

        self.page.refocus_page()
        taken = self.page.call("CaptureImage")
        self.assertTrue(taken["flag"])
        jpeg = base64.b64decode(taken["reply"]["data"]["img"], validate=True)
        self.assertEqual(jpeg[:3], b"\xff\xd8\xff", "a JPEG")
        path = os.path.join(self.output, "snapshot.jpg")
        with open(path, "wb") as f:
            f.write(jpeg)
        picture = rtmp.stream_of(rtmp.probe(path), "video")
        # The newest frame of the streaming service, at its output size.
        self.assertEqual((picture["codec_name"], picture["width"], picture["height"]), ("mjpeg", 320, 240))
        self.assertEqual(coloured_bars(path), TEST_BARS)
        self.assertEqual(self.tmp_files(), [], "the snapshot file is gone once read")

        refused = self.page.call("StartRecord", {"secend": 5, "countdown": 0, "flvOrMp4": True})
        self.assertEqual((refused["flag"], refused["reply"]),
                         (False, {"code": -1, "message": "开始录制失败", "data": {}}), "no recording without a live push")


class PushRecordPlayTest(MediaCase):
    def test_push_recording_and_players_of_the_pushed_stream(self):
        self.login_to_exam()
        self.assertEqual(self.preview()["reply"]["code"], 0)
        self.camera_window()
        self.page.refocus_page()
        pushed = self.start_push()
        self.assertEqual((pushed["flag"], pushed["reply"]), (True, {"code": 0, "message": "", "data": {}}))

        info = rtmp.probe(self.push_url)
        self.assertTrue(info, "ffprobe reads the pushed stream")
        video, audio = rtmp.stream_of(info, "video"), rtmp.stream_of(info, "audio")
        self.assertEqual((video["codec_name"], video["width"], video["height"]), ("h264", 320, 240))
        num, den = (int(v) for v in video["avg_frame_rate"].split("/")) if video["avg_frame_rate"] != "0/0" \
            else (int(v) for v in video["r_frame_rate"].split("/"))
        self.assertAlmostEqual(num / den, 20, delta=2)
        self.assertEqual((audio["codec_name"], int(audio["sample_rate"]), audio["channels"]), ("aac", 44100, 1))

        mark = self.platform.last_report_id()
        self.page.call("StartLivePush", reply=False)
        self.assertTrue(self.page.no_reply("StartLivePush", mark, 3), "a second push gets no reply")

        recorded = self.page.call("StartRecord", {"secend": 5, "countdown": 0, "flvOrMp4": True}, timeout=60)
        self.assertTrue(recorded["flag"])
        clip = os.path.join(self.output, "clip.mp4")
        with open(clip, "wb") as f:
            f.write(base64.b64decode(recorded["reply"]["data"]["video"], validate=True))
        info = rtmp.probe(clip)
        self.assertEqual(rtmp.stream_of(info, "video")["codec_name"], "h264")
        self.assertIn("mp4", info["format"]["format_name"])
        self.assertAlmostEqual(float(info["format"]["duration"]), 5.0, delta=0.5)
        self.assertEqual(self.tmp_files(), [], "the recording and its converted clip are gone")

        self.check_players()

        # Without the converter below the executable's folder.
        os.unlink(os.path.join(self.client.folder, "ffmpeg"))
        self.page.refocus_page()
        failed = self.page.call("StartRecord", {"secend": 1, "countdown": 0, "flvOrMp4": True}, timeout=60)
        self.assertEqual((failed["flag"], failed["reply"]["code"], failed["reply"]["message"]),
                         (False, -1, "conver failed"))
        self.assertEqual(self.tmp_files(), [], "the recording is deleted")

        # EndLivePush during a recording ends both; the recording never replies.
        mark = self.platform.last_report_id()
        started = self.trace_calls().count("Nlss_StartRecord")
        self.page.call("StartRecord", {"secend": 30, "countdown": 0, "flvOrMp4": True}, reply=False)
        self.assertEventually(lambda: self.trace_calls().count("Nlss_StartRecord") > started, "a recording runs")
        self.page.call("EndLivePush", reply=False)
        self.assertEventually(lambda: "Nlss_StopLiveStream" in self.calls_since_last("Nlss_StartRecord"),
                              "the push stops")
        stops = ["Nlss_StopRecord", "Nlss_StopLiveStream"]
        self.assertEqual([c for c in self.calls_since_last("Nlss_StartRecord") if c in stops], stops)
        self.assertTrue(self.page.no_reply("StartRecord", mark, 2), "the stopped recording does not reply")

        # The RTMP server dies during a push: the client goes on, and a new
        # push to the restarted server works.
        self.assertEqual(self.start_push()["reply"]["code"], 0)
        self.rtmp.stop(signal.SIGKILL)
        time.sleep(3)
        self.assertTrue(self.client.running())
        self.rtmp.start()
        self.page.call("EndLivePush", reply=False)
        time.sleep(1)
        self.assertEqual(self.start_push()["reply"]["code"], 0, "a push to the restarted server")
        self.assertEqual(rtmp.stream_of(rtmp.probe(self.push_url), "video")["codec_name"], "h264")

    def check_players(self):
        x, y, w, h = qe.geometry(self.page.main)
        rect = {"left": w - 360, "top": 330, "width": 320, "height": 240}
        created = self.page.call("NewPlayer", {"id": 7, "rect": rect})
        self.assertEqual((created["flag"], created["reply"]), (True, {"code": 0, "message": "", "data": {}}))
        mark = self.platform.last_report_id()
        played = self.page.call("StartPlay", {"id": 7, "url": self.push_url})
        self.assertEqual((played["flag"], played["reply"]["code"]), (True, 0))

        def statuses():
            return [r["reply"] for r in self.platform.reports(mark) if r.get("event") == "player-status"]
        self.assertEventually(lambda: any(s["status"] == 3 for s in statuses()), "the player reports playing",
                              timeout=30)
        seen = statuses()
        # Each report reaches the server in a request of its own, so their
        # order there is not the page's.
        self.assertLessEqual({1, 2, 3}, {s["status"] for s in seen}, seen)
        self.assertIn({"status": 1, "statusText": "playerOpening"}, seen)
        self.assertIn({"status": 3, "statusText": "playerPlaying"}, seen)
        buffering = [s for s in seen if s["status"] == 2]
        self.assertTrue(all(s["statusText"] == "playerBuffering" and isinstance(s["value"], (int, float))
                            for s in buffering), seen)

        player = qe.wait_window("VlcPlayerWnd", 10)
        self.assertTrue(player, "the player window shows")
        self.assertShowsBars(player, "player-window", "the player window shows the pushed picture")
        self.shot("player")

        self.page.refocus_page()
        unknown = self.page.call("StopPlay", {"id": 99})
        self.assertEqual((unknown["flag"], unknown["reply"]["code"]), (False, -1))
        for fn in ("StopPlay", "DestoryPlay"):
            answer = self.page.call(fn, {"id": -1})
            self.assertEqual((answer["flag"], answer["reply"]["code"]), (True, 0), fn)
        self.assertEventually(lambda: not qe.windows("VlcPlayerWnd"), "the player window is gone")


class MissingModuleTest(MediaCase):
    def test_without_the_media_module_media_functions_give_their_failure_replies(self):
        os.unlink(os.path.join(self.client.folder, MEDIA_MODULE))
        self.login_to_exam()
        started = self.preview()
        self.assertEqual((started["flag"], started["reply"]["code"]), (True, 0), "the reply whatever the camera")
        time.sleep(1)
        self.assertEqual(qe.windows("VideoWnd"), [], "no camera window")
        taken = self.page.call("CaptureImage")
        self.assertEqual((taken["flag"], taken["reply"]), (False, {"code": 0, "message": "", "data": {"img": ""}}))
        recorded = self.page.call("StartRecord", {"secend": 5, "countdown": 0, "flvOrMp4": True})
        self.assertEqual((recorded["flag"], recorded["reply"]),
                         (False, {"code": -1, "message": "开始录制失败", "data": {}}))
        mark = self.platform.last_report_id()
        self.page.call("SetLivePushUrl", {"push_url": self.push_url}, reply=False)
        self.page.call("StartLivePush", reply=False)
        self.assertTrue(self.page.no_reply("StartLivePush", mark, 2), "no push, no reply")
        for fn, params in (("NewPlayer", {"id": 7}), ("StartPlay", {"id": 7, "url": self.push_url}),
                           ("StopPlay", {"id": -1}), ("DestoryPlay", {"id": -1})):
            answer = self.page.call(fn, params)
            self.assertEqual((answer["flag"], answer["reply"]), (False, {"code": -1, "message": "", "data": {}}), fn)
        self.assertEqual(qe.windows("VlcPlayerWnd"), [])
        self.assertTrue(self.client.running())
        self.assertEqual(mapped_media(self.client.proc.pid), [])
        records = re.findall(r"media module cannot be loaded: [^\n]*", self.client.log())
        self.assertEqual(len(records), 1, records)
        self.assertIn(MEDIA_MODULE, records[0])


class CloseWhileLiveTest(MediaCase):
    def test_closing_a_window_stops_recording_push_and_camera_in_order(self):
        self.login_to_exam()
        exam = self.page.open_exam_window()
        self.assertEqual(self.preview(exam)["reply"]["code"], 0)
        self.camera_window()
        self.page.refocus_page(exam)
        self.assertEqual(self.start_push(exam)["reply"]["code"], 0)
        mark = self.platform.last_report_id()
        self.page.call("StartRecord", {"secend": 60, "countdown": 0, "flvOrMp4": False}, window=exam, reply=False)
        self.assertTrue(qe.wait_for(lambda: "Nlss_StartRecord" in self.trace_calls(), 10), "the recording started")
        time.sleep(1)

        self.page.refocus_page(exam)
        self.page.call("CloseWindow", window=exam, reply=False)
        self.assertEventually(lambda: exam not in qe.windows("ExamWnd"), "the exam window closes")
        self.assertEventually(lambda: "Nlss_Destroy" in self.trace_calls(), "the streaming service is released")
        calls = self.trace_calls()
        stops = calls[calls.index("Nlss_StartRecord") + 1:]
        self.assertEqual([c for c in stops if c in STOP_ORDER], STOP_ORDER, "the stop order (trace: %r)" % stops)
        self.assertTrue(self.page.no_reply("StartRecord", mark, 1), "the stopped recording does not reply")
        self.assertTrue(self.client.running())
        self.assertEventually(lambda: os.listdir(self.tmp) == [], "the unfinished recording goes with its window")


class InterruptedRecordingTest(MediaCase):
    def test_the_folder_of_a_recording_cut_by_a_kill_goes_at_the_next_start(self):
        self.login_to_exam()
        self.assertEqual(self.preview()["reply"]["code"], 0)
        self.camera_window()
        self.page.refocus_page()
        self.assertEqual(self.start_push()["reply"]["code"], 0)
        self.page.call("StartRecord", {"secend": 60, "countdown": 0, "flvOrMp4": True}, reply=False)
        self.assertEventually(lambda: "Nlss_StartRecord" in self.trace_calls(), "the recording started")

        def recording_folders():
            return sorted(f for f in os.listdir(self.tmp) if f.startswith("quorvex-rec-"))
        folders = recording_folders()
        self.assertEqual(len(folders), 1, os.listdir(self.tmp))
        recording = os.path.join(self.tmp, folders[0], "temp.flv")
        self.assertEventually(lambda: os.path.getsize(recording) > 0, "the recording is written")

        os.kill(self.client.proc.pid, signal.SIGKILL)
        self.client.stop()
        self.assertEqual(recording_folders(), folders, "a killed client cleans up nothing")
        self.start()
        self.assertEqual(recording_folders(), [], "the next start removes what the killed client left")


if __name__ == "__main__":
    unittest.main()
