// The page around the reader: loads the settings from the server's origin, starts the module,
// and gives it what a phone needs and SDL's browser backend lacks (the on-screen keyboard through
// a hidden input, the back gesture, waking the idle loop on input, storing the data folder on a
// timer and when the page is hidden). scripts/web fills in the file names (files.json).
(function() {
  "use strict";
  var files = JSON.parse(document.getElementById("fw-files").textContent);
  var canvas = document.getElementById("canvas");
  var keyboard = document.getElementById("keyboard");
  var settingsKey = "fablewick-settings";

  function call(name, text) {
    if (!window.Module || !Module.calledRun) return;
    if (text === undefined) Module["_" + name]();
    else Module.ccall(name, null, ["string"], [text]);
  }
  function wake() { call("fw_page_wake"); }

  function start(settings) {
    settings = settings || {};
    // The game is spoken to on the page's own origin, whatever address the settings name.
    settings.serverUrl = location.origin;
    settings.screenWidth = String(Math.round(screen.width * (window.devicePixelRatio || 1)));
    settings.screenHeight = String(Math.round(screen.height * (window.devicePixelRatio || 1)));
    window.Module = {
      canvas: canvas,
      fwSettings: settings,
      locateFile: function(path) { return files[path] || path; },
      mainScriptUrlOrBlob: files["fablewick.js"],
      print: function(text) { console.log(text); },
      printErr: function(text) { console.warn(text); },
      onRuntimeInitialized: connect
    };
    var script = document.createElement("script");
    script.src = files["fablewick.js"];
    script.onerror = function() { document.getElementById("fw-failed").hidden = false; };
    document.body.appendChild(script);
  }

  function connect() {
    // The reader as tests and tools read it: boxes in CSS pixels of the viewport.
    var ask = function(name, arg) {
      return arg === undefined ? Module.ccall(name, "string", [], []) : Module.ccall(name, "string", ["string"], [arg]);
    };
    window.fablewick = {
      find: function(name) {
        var box = JSON.parse(ask("fw_page_find", name));
        if (!box) return null;
        var at = canvas.getBoundingClientRect();
        return {x: at.left + box.x, y: at.top + box.y, width: box.width, height: box.height};
      },
      text: function(name) { var t = ask("fw_page_text", name); return t === "" ? null : t; },
      texts: function() { return JSON.parse(ask("fw_page_texts")); },
      deviceId: function() { return ask("fw_page_device_id"); }
    };
    // Any input may end the loop's rest; the frame itself runs on the next animation frame.
    ["pointerdown", "pointermove", "wheel", "keydown", "keyup", "touchstart", "touchmove", "resize", "focus", "blur"]
      .forEach(function(type) { window.addEventListener(type, wake, {capture: true, passive: true}); });
    // After SDL's own handlers (on the canvas and the document) have queued the release: a frame
    // now, inside the gesture, so a field it focuses can open the keyboard.
    var tap = function() {
      call("fw_page_tap");
      if (Module.fwWantNotifications && window.Notification && Notification.permission === "default") {
        Module.fwWantNotifications = false;
        Notification.requestPermission();
      }
    };
    window.addEventListener("mouseup", tap);
    window.addEventListener("touchend", tap);
    // A press has a frame of its own too, so a carousel sees the press and the release apart.
    var press = function() { call("fw_page_tap"); };
    window.addEventListener("mousedown", press);
    window.addEventListener("touchstart", press);

    Module.fwKeyboard = function(show, text) {
      if (show) {
        keyboard.value = text;
        keyboard.focus({preventScroll: true});
      } else if (document.activeElement === keyboard) {
        keyboard.blur();
        canvas.focus({preventScroll: true});
      }
    };
    keyboard.addEventListener("input", function() { call("fw_page_field_text", keyboard.value); });
    // Typed keys stay with the field: SDL's listener on the window would type them a second time.
    ["keydown", "keypress", "keyup"].forEach(function(type) {
      keyboard.addEventListener(type, function(e) {
        e.stopPropagation();
        if (type === "keydown" && (e.key === "Enter" || e.key === "Escape")) {
          e.preventDefault();
          call("fw_page_key", e.key === "Enter" ? "Return" : "Escape");
        }
      });
    });

    // The phone's back gesture leaves a history entry of the page's own: Escape, as on the desktop.
    history.pushState({fablewick: true}, "");
    window.addEventListener("popstate", function() {
      call("fw_page_key", "Escape");
      history.pushState({fablewick: true}, "");
    });

    var store = function() { call("fw_storage_flush_soon"); };
    setInterval(store, 2000);
    window.addEventListener("pagehide", store);
    document.addEventListener("visibilitychange", function() {
      if (document.visibilityState === "hidden") store();
      else wake();
    });
  }

  fetch("client-settings", {cache: "no-store"})
    .then(function(r) { return r.ok ? r.json() : Promise.reject(r.status); })
    .then(function(s) {
      try { localStorage.setItem(settingsKey, JSON.stringify(s)); } catch (e) {}
      return s;
    })
    .catch(function() {
      // Offline: the settings of the last start; the reader shows its own error panel.
      try { return JSON.parse(localStorage.getItem(settingsKey) || "{}"); } catch (e) { return {}; }
    })
    .then(start);

  if ("serviceWorker" in navigator) {
    navigator.serviceWorker.register("sw.js").catch(function(e) { console.warn("service worker: " + e); });
  }
})();
