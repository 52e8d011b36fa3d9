// The exam page's camera, live push, recording and stream players. The
// platform tells the page its RTMP address and the cameras to offer
// (/platform/api/media); the client does the rest through its page
// functions. Player status reports arrive as c2j_OnPlayerStatusChanged.
(function () {
  'use strict';
  var P = window.Platform;
  var slot = P.$('media-controls');
  if (!slot) return;

  slot.innerHTML =
    '<div class="group"><h3>摄像头</h3>' +
    '<div class="row"><input type="text" id="mediaCamera" list="mediaCameras" placeholder="摄像头设备路径">' +
    '<datalist id="mediaCameras"></datalist>' +
    '<input type="text" id="mediaSize" value="640x480" size="9" title="分辨率"></div>' +
    '<button id="btnPreview">开始预览</button> <button id="btnStopPreview">停止预览</button> ' +
    '<button id="btnSnapshot">拍照</button>' +
    '<div class="media-box" id="mediaPreviewBox" style="width:320px;height:240px;background:#222"></div>' +
    '<img id="mediaSnapshot" alt="抓拍" style="max-width:320px;display:none"></div>' +
    '<div class="group"><h3>直播推流与录像</h3>' +
    '<div class="row"><input type="text" id="mediaPushUrl" placeholder="rtmp://…"></div>' +
    '<button id="btnPush">开始推流</button> <button id="btnEndPush">停止推流</button> ' +
    '<button id="btnRecord">录制 5 秒</button> <span id="mediaRecordState"></span>' +
    '<video id="mediaClip" controls style="max-width:320px;display:none"></video></div>' +
    '<div class="group"><h3>直播回看</h3>' +
    '<button id="btnNewPlayer">新建播放器</button> <button id="btnPlay">播放</button> ' +
    '<button id="btnStopPlay">停止</button> <button id="btnDestroyPlayer">关闭播放器</button>' +
    '<div class="media-box" id="mediaPlayerBox" style="width:320px;height:240px;background:#222"></div>' +
    '<ul id="mediaPlayerStatus"></ul></div>';

  var PLAYER_ID = 1;

  // Page coordinates of an element, as the client places its windows.
  function rectOf(id) {
    var r = P.$(id).getBoundingClientRect();
    return { left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
  }
  function size() {
    var m = /^(\d+)\s*[xX*]\s*(\d+)$/.exec(P.$('mediaSize').value.trim());
    return m ? { w: Number(m[1]), h: Number(m[2]) } : { w: 0, h: 0 };
  }
  function on(id, handler) { P.$(id).addEventListener('click', handler); }
  function show(id, src) { var el = P.$(id); el.src = src; el.style.display = src ? 'block' : 'none'; }

  on('btnPreview', function () {
    var r = rectOf('mediaPreviewBox'), s = size();
    P.host('StartPreview', { left: r.left, top: r.top, width: r.width, height: r.height,
                             resolution_w: s.w, resolution_h: s.h, path: P.$('mediaCamera').value.trim() });
  });
  on('btnStopPreview', function () { P.host('StopPreview', {}); });
  on('btnSnapshot', function () { P.host('CaptureImage', {}); });
  on('btnPush', function () {
    P.host('SetLivePushUrl', { push_url: P.$('mediaPushUrl').value.trim() });
    P.host('StartLivePush', {});
  });
  on('btnEndPush', function () { P.host('EndLivePush', {}); });
  on('btnRecord', function () { P.host('StartRecord', { secend: 5, countdown: 0, flvOrMp4: true }); });

  // Snapshots and clips are shown whichever way they were asked for (the
  // buttons or the command line).
  P.onHost(function (kind, fn, params, flag, reply) {
    var data = (reply && reply.data) || {};
    if (fn === 'CaptureImage' && kind === 'reply')
      show('mediaSnapshot', flag && data.img ? 'data:image/jpeg;base64,' + data.img : '');
    if (fn !== 'StartRecord') return;
    if (kind === 'call') P.text('mediaRecordState', '录制中…');
    if (kind === 'reply') {
      P.text('mediaRecordState', flag && data.video ? '已录制' : '录制失败');
      show('mediaClip', flag && data.video ? 'data:video/mp4;base64,' + data.video : '');
    }
  });
  on('btnNewPlayer', function () { P.host('NewPlayer', { id: PLAYER_ID, rect: rectOf('mediaPlayerBox'), show: true }); });
  on('btnPlay', function () { P.host('StartPlay', { id: PLAYER_ID, url: P.$('mediaPushUrl').value.trim() }); });
  on('btnStopPlay', function () { P.host('StopPlay', { id: PLAYER_ID }); });
  on('btnDestroyPlayer', function () { P.host('DestoryPlay', { id: PLAYER_ID }); });

  // Called by the client with each player's new state.
  window.c2j_OnPlayerStatusChanged = function (status) {
    P.report({ event: 'player-status', reply: status });
    var li = document.createElement('li');
    li.textContent = new Date().toTimeString().slice(0, 8) + ' ' + JSON.stringify(status);
    var list = P.$('mediaPlayerStatus');
    list.insertBefore(li, list.firstChild);
  };

  P.api('GET', 'media').then(function (media) {
    if (!media || !media.ok) return;
    var list = P.$('mediaCameras');
    (media.cameras || []).forEach(function (path) {
      var option = document.createElement('option');
      option.value = path;
      list.appendChild(option);
    });
    if (!P.$('mediaCamera').value && media.cameras && media.cameras.length) P.$('mediaCamera').value = media.cameras[0];
    if (!P.$('mediaPushUrl').value && media.rtmp) P.$('mediaPushUrl').value = media.rtmp;
  });
})();
