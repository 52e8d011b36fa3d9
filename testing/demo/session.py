"""A scripted candidate session against the demo exam platform, on the
current X display: logs in through the platform's page, uses the exam page's
functions, opens exam windows, tries to close during an exam, locks and
unlocks the screen, logs out to the client's own form, logs in there, checks
the version in the About window, uses the camera (preview, snapshot, live
push to nginx-rtmp, a recording, a recording during which the RTMP server is
killed and restarted, a player of the pushed stream) and closes the client
with all of it running.

Prints "step <name>: ok" or "step <name>: FAILED <why>" per step and
"demo: <n> of <m> steps ok" at the end; exits 0 only when every step is ok.
Whatever way it ends, the client and everything it started are stopped."""

import argparse
import base64
import datetime
import glob
import os
import shutil
import signal
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "support"))

import quorvex_e2e as qe  # noqa: E402
import quorvex_native as native  # noqa: E402
import quorvex_pages as pages  # noqa: E402
import quorvex_rtmp as rtmp  # noqa: E402

STEPS = ("page-login", "exam-functions", "exam-window", "close-guard", "lock-screen", "unlock-screen",
         "page-logout", "native-login", "about", "preview", "snapshot", "push", "record", "server-restart", "player",
         "close")


DEMO_CAMERA = "Demo Camera"
StepFailed = pages.DriveError
check = pages.ensure


class Session(pages.PageDriver):
    def __init__(self, platform, client, shots, push_url="", rtmp_server=None):
        super().__init__(platform, client)
        self.shots = shots
        self.push_url = push_url
        self.rtmp_server = rtmp_server

    def alive(self):
        check(self.client.running(), "the client is not running (exit code %s)" % self.client.proc.poll())

    def shot(self, name):
        qe.screenshot(os.path.join(self.shots, name + ".png"))

    # ---- steps ------------------------------------------------------

    def page_login(self):
        self.wait_main()
        self.web_login()
        for endpoint in ("getRemoteSoftwareList.do", "getVirtualCameraList.do"):
            check(self.platform.wait_request(endpoint, 20, where=lambda r: r["fields"].get("formMap.username")
                                             == pages.DEMO["userNo"] and r["fields"].get("formMap.token") == self.token),
                  "the server saw no %s for %s" % (endpoint, pages.DEMO["userNo"]))
        self.enter_exam()

    def exam_functions(self):
        token = self.call("GetToken")
        check(token["reply"] == {"code": 0, "message": "", "data": {"token": self.token}},
              "GetToken answered %r" % token["reply"])
        for fn, member in (("CheckRCS", "remoteSoftList"), ("CheckVCam", "vCamList")):
            answer = self.call(fn)
            check(answer["reply"].get("code") == 0 and member in answer["reply"].get("data", {}),
                  "%s answered %r" % (fn, answer["reply"]))
        today = datetime.date.today().isoformat()
        before = len(self.platform.uploads())
        upload = self.call("UploadLog", {"date": today})
        check(upload["reply"].get("code") == 0, "UploadLog answered %r" % upload["reply"])
        stored = self.platform.uploads()[before:]
        check(any(u["logDate"] == today and u["logType"] == 1 for u in stored), "the server has no log of today")
        marker = os.path.join(self.client.workdir, "update-started")
        self.call("RunUpdate", reply=False)
        check(qe.wait_for(lambda: os.path.exists(marker), 15), "RunUpdate started no updater")
        mark = self.platform.last_report_id()
        self.call("NavTo", {"url": self.exam_url + "&via=navto"}, reply=False)
        self.wait_page("exam", mark, where=lambda r: "via=navto" in r["url"])

    def exam_window(self):
        exam = self.open_exam_window()
        token = self.call("GetToken", window=exam)
        check("window=1" in token["url"] and token["reply"]["data"]["token"] == self.token,
              "the exam window's GetToken answered %r" % token["reply"])
        self.shot("exam-window-online")
        self.call("CloseWindow", window=exam, reply=False)
        check(qe.wait_for(lambda: not qe.windows("ExamWnd"), 15), "the exam window did not close")
        self.alive()
        self.refocus_page()
        local = self.open_exam_window("exam-local.html")
        check(self.local_command(local, "CloseWindow", lambda: local not in qe.windows("ExamWnd"), 10),
              "the local exam window did not close")
        check(qe.wait_for(lambda: not qe.windows("ExamWnd"), 15), "an exam window stays open")
        self.refocus_page()

    def preview(self):
        x, y, w, h = qe.geometry(self.main)
        answer = self.call("StartPreview", {"left": x + w - 360, "top": y + 60, "width": 320, "height": 240,
                                            "resolution_w": 640, "resolution_h": 480,
                                            "path": "synthetic:" + DEMO_CAMERA})
        check(answer["reply"].get("code") == 0, "StartPreview answered %r" % answer["reply"])
        check(qe.wait_window("VideoWnd", 20), "no camera window showed")
        time.sleep(1)
        self.refocus_page()

    def snapshot(self):
        answer = self.call("CaptureImage")
        img = answer["reply"].get("data", {}).get("img", "")
        check(answer["flag"] and base64.b64decode(img)[:3] == b"\xff\xd8\xff",
              "CaptureImage gave no JPEG (flag %r, %d characters)" % (answer["flag"], len(img)))

    def push(self):
        check(self.push_url, "no RTMP server was given (--rtmp)")
        self.call("SetLivePushUrl", {"push_url": self.push_url}, reply=False)
        answer = self.call("StartLivePush", timeout=30)
        check(answer["reply"].get("code") == 0, "StartLivePush answered %r" % answer["reply"])
        video = rtmp.stream_of(rtmp.probe(self.push_url), "video")
        check(video and video["codec_name"] == "h264", "the RTMP server carries no H.264 stream (%r)" % video)

    def record(self):
        answer = self.call("StartRecord", {"secend": 5, "countdown": 0, "flvOrMp4": True}, timeout=60)
        clip = base64.b64decode(answer["reply"].get("data", {}).get("video", ""))
        check(answer["flag"] and clip[4:8] == b"ftyp",
              "StartRecord gave no MP4 clip: %r" % answer["reply"].get("message"))
        with open(os.path.join(self.shots, "recording.mp4"), "wb") as f:
            f.write(clip)
        time.sleep(1)

    def server_restart(self):
        """The RTMP server dies during a recording: the clip keeps the length
        asked for, a push start meanwhile is answered as failed, and once the
        server is back a new push runs."""
        check(self.rtmp_server, "the session runs no RTMP server of its own (--rtmp-server)")
        mark = self.platform.last_report_id()
        self.call("StartRecord", {"secend": 6, "countdown": 0, "flvOrMp4": True}, reply=False)
        time.sleep(2)
        self.rtmp_server.stop(signal.SIGKILL)
        # Answered once the client has seen the push break (a start while it
        # still counts as live gets no reply).
        refused = None
        for _ in range(5):
            asked = self.platform.last_report_id()
            self.call("StartLivePush", reply=False)
            refused = self.platform.wait_report(10, asked, event="reply", fn="StartLivePush")
            if refused:
                break
        check(refused, "StartLivePush without a server got no reply")
        check(refused["reply"].get("code") not in (None, 0), "StartLivePush without a server answered %r"
              % refused["reply"])
        answer = check(self.platform.wait_report(60, mark, event="reply", fn="StartRecord"),
                       "StartRecord got no reply")
        clip_path = os.path.join(self.shots, "recording-server-killed.mp4")
        with open(clip_path, "wb") as f:
            f.write(base64.b64decode(answer["reply"].get("data", {}).get("video", "")))
        info = rtmp.probe(clip_path)
        duration = float(((info or {}).get("format") or {}).get("duration", 0))
        check(answer["flag"] and abs(duration - 6) <= 0.6,
              "the recording came back %.2f s long of 6 (%r)" % (duration, answer["reply"].get("message")))
        self.rtmp_server.start()
        pushed = self.call("StartLivePush", timeout=30)
        check(pushed["reply"].get("code") == 0, "StartLivePush to the restarted server answered %r" % pushed["reply"])
        video = rtmp.stream_of(rtmp.probe(self.push_url), "video")
        check(video and video["codec_name"] == "h264", "the restarted server carries no H.264 stream (%r)" % video)
        self.refocus_page()

    def player(self):
        x, y, w, h = qe.geometry(self.main)
        rect = {"left": w - 360, "top": 330, "width": 320, "height": 240}
        created = self.call("NewPlayer", {"id": 1, "rect": rect})
        check(created["reply"].get("code") == 0, "NewPlayer answered %r" % created["reply"])
        mark = self.platform.last_report_id()
        played = self.call("StartPlay", {"id": 1, "url": self.push_url})
        check(played["reply"].get("code") == 0, "StartPlay answered %r" % played["reply"])
        playing = {"status": 3, "statusText": "playerPlaying"}
        check(self.platform.wait_report(30, mark, event="player-status", reply=playing),
              "the page got no playing status")
        check(qe.windows("VlcPlayerWnd"), "no player window")
        time.sleep(2)
        self.shot("player")
        # Camera, push and player keep running: the client closes with them.
        self.refocus_page()

    def answer_box(self, box):
        """Enter in a message box, again while the box stays."""
        for _ in range(3):
            qe.focus(box)
            qe.key("Return")
            if qe.wait_for(lambda: box not in native.message_boxes(), 8):
                return True
        return False

    def close_guard(self):
        self.call("StartExam", reply=False)
        self.call("CloseWindow", reply=False)
        box = check(native.wait_message_box(15), "no refusal was shown")
        text = native.message_box_text(box, self.client)
        check("当前正在考试，请先提交试卷!" in text, "the box said %r" % text)
        self.shot("close-guard-box")
        check(self.answer_box(box), "the refusal did not go away")
        check(qe.wait_for(lambda: not native.message_boxes(), 10), "a message box stays")
        self.alive()
        check(qe.windows("MainWnd"), "the main window closed during the exam")
        self.refocus_page()
        self.call("EndExam", reply=False)

    def lock_screen(self):
        self.call("LockScreen", {"lock": True}, reply=False)
        width, height = qe.screen_size()
        check(qe.wait_for(lambda: qe.geometry(self.main)[2:] == (width, height)
                          and "_NET_WM_STATE_ABOVE" in qe.net_wm_state(self.main), 10),
              "the window is not topmost over the whole screen (%r, %s)"
              % (qe.geometry(self.main), qe.net_wm_state(self.main)))
        check(qe.wait_for(qe.keyboard_grabbed, 10), "the keyboard is not grabbed")

    def unlock_screen(self):
        self.call("LockScreen", {"lock": False}, reply=False)
        check(qe.wait_for(lambda: "_NET_WM_STATE_ABOVE" not in qe.net_wm_state(self.main), 10),
              "the window stays topmost")
        check(qe.wait_for(lambda: not qe.keyboard_grabbed(), 10), "the keyboard grab stays")

    def native_login(self):
        super().native_login()
        self.enter_exam()

    def about(self):
        native.open_menu_item(self.client, "about")
        check(native.wait_control(self.client, "btnCheckVersion", 15, window="AboutWnd"), "no About window")
        check(native.wait_control(self.client, "labNowVer", 10, "AboutWnd", where=lambda c: c["text"]),
              "the About window shows no version")
        label = native.control_text(self.client, "labNowVer", window="AboutWnd")
        check(label == "软件版本：1.1.5", "the version label says %r" % label)
        after = self.platform.last_request_id()
        # Clicked again while no check arrives.
        asked = None
        for _ in range(4):
            native.click_control(self.client, "btnCheckVersion", window="AboutWnd")
            asked = self.platform.wait_request("upgradeVersion.do", 6, after)
            if asked:
                break
        check(asked, "the server saw no version check")
        check(qe.wait_for(lambda: native.control_text(self.client, "labPrompt", window="AboutWnd")
                          == "当前已是最新版本", 15), "the About window did not say it is up to date")
        self.shot("about")
        for _ in range(3):
            if not qe.windows("AboutWnd"):
                break
            native.click_control(self.client, "btnClose", window="AboutWnd")
            qe.wait_for(lambda: not qe.windows("AboutWnd"), 6)
        check(qe.wait_for(lambda: not qe.windows("AboutWnd"), 10), "the About window stays open")
        self.refocus_page()

    def close(self):
        after = self.platform.last_request_id()
        self.call("Exit", reply=False)
        box = check(native.wait_message_box(15), "no confirmation was shown")
        text = native.message_box_text(box, self.client)
        check("确定要关闭Quorvex软件？" in text, "the box said %r" % text)
        check(self.answer_box(box), "the confirmation did not go away")
        check(self.platform.wait_request("loginOut.do", 20, after), "the server saw no logout")
        code = self.client.wait_exit(30)
        check(code == 0, "the client ended with %r" % code)


def write_fake_updater(client):
    path = os.path.join(client.folder, "update1")
    with open(path, "w") as f:
        f.write("#!/bin/sh\ntouch '%s'\n" % os.path.join(client.workdir, "update-started"))
    os.chmod(path, 0o755)


def run(platform, client, shots, steps=STEPS, push_url="", rtmp_server=None):
    session = Session(platform, client, shots, push_url, rtmp_server)
    passed = 0
    for index, name in enumerate(steps, 1):
        try:
            if name != steps[0] and session.main is None:
                raise StepFailed("not run: the main window never showed the platform's page")
            if name != steps[0]:
                session.alive()
            getattr(session, name.replace("-", "_"))()
            print("step %s: ok" % name, flush=True)
            passed += 1
        except StepFailed as failure:
            print("step %s: FAILED %s" % (name, failure), flush=True)
        except Exception as error:  # a fault of the script itself still ends the step
            print("step %s: FAILED %s: %s" % (name, type(error).__name__, error), flush=True)
        qe.screenshot(os.path.join(shots, "%02d-%s.png" % (index, name)))
    print("demo: %d of %d steps ok" % (passed, len(steps)), flush=True)
    return passed == len(steps)


def print_candidates():
    with open(qe.DEMO_SEED, encoding="utf-8") as f:
        seed = qe.json.load(f)
    print("demo candidates (user name / student number / password):")
    for c in seed["candidates"]:
        note = " (single session)" if c.get("singleSession") else " (disabled account)" if c.get("resultCode") == 2 else ""
        print("  %-9s %-11s %-13s %s%s" % (c["username"], c["userNo"], c["password"], c["name"], note))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mode", choices=("interactive", "scripted"), default="scripted",
                        help="interactive: start the client for a person; scripted: the candidate session")
    parser.add_argument("--workdir", required=True, help="folder for the server, the run folder and pictures")
    parser.add_argument("--dist", default=qe.default_dist(), help="the build's runnable folder")
    parser.add_argument("--http", action="store_true", help="plain HTTP instead of HTTPS (for diagnosis)")
    parser.add_argument("--rtmp", default="", help="the RTMP address that the exam page pushes to")
    parser.add_argument("--rtmp-server", default="",
                        help="a folder for nginx-rtmp, which the session then runs itself on the --rtmp address's "
                             "port (and kills and restarts during a recording)")
    args = parser.parse_args()

    def stop(signum, frame):
        raise KeyboardInterrupt()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)

    scripted = args.mode == "scripted"
    shutil.rmtree(args.workdir, ignore_errors=True)
    shots = os.path.join(args.workdir, "screenshots")
    platform = client = rtmp_server = None
    ok = False
    try:
        if args.rtmp_server:
            port = urllib.parse.urlsplit(args.rtmp).port
            rtmp_server = rtmp.RtmpServer(args.rtmp_server, port).start()
        cameras = ["synthetic:" + DEMO_CAMERA] if scripted else sorted(glob.glob("/dev/video*"))
        media = ["--rtmp", args.rtmp] + [arg for path in cameras for arg in ("--camera", path)]
        platform = qe.Platform(os.path.join(args.workdir, "server"), tls=not args.http, test_mode=scripted,
                               extra_args=media)
        print("demo exam server: %s (certificate %s)" % (platform.base, platform.cert))
        client = qe.Client(os.path.join(args.workdir, "client"), platform, dist=args.dist,
                           env={"QUORVEX_TEST_CAMERAS": "OBS Virtual Camera;" + DEMO_CAMERA,
                                "QUORVEX_TEST_MICROPHONES": "Demo Microphone"} if scripted else {})
        print("run folder: %s (config.ini, log/)" % client.folder)
        print_candidates()
        if scripted:
            os.makedirs(shots, exist_ok=True)
            write_fake_updater(client)
            print("screenshots: %s" % shots, flush=True)
            client.start()
            ok = run(platform, client, shots, push_url=args.rtmp, rtmp_server=rtmp_server)
        else:
            client.start()
            print("the client runs on display %s; close it to end the demo" % os.environ.get("DISPLAY"), flush=True)
            code = client.proc.wait()
            why = client.start_failure()
            if why:
                print("demo: the client showed no window: %s" % why, flush=True)
            ok = code == 0 and not why
    except KeyboardInterrupt:
        print("demo: interrupted", flush=True)
    finally:
        if client is not None:
            client.stop()
        if platform is not None:
            platform.stop()
        if rtmp_server is not None:
            rtmp_server.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
