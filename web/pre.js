// Runs inside the reader's module before main(): the data folder from IndexedDB, the settings the
// page was given, and the mark the storage service reads to know the folder changed.
if (typeof ENVIRONMENT_IS_PTHREAD === "undefined" || !ENVIRONMENT_IS_PTHREAD) {
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function() {
    var folder = "/data";
    var inFolder = function(path) { return typeof path === "string" && (path === folder || path.indexOf(folder + "/") === 0); };
    ["write", "truncate", "ftruncate"].forEach(function(name) {
      var original = FS[name];
      FS[name] = function(target) {
        var path = typeof target === "object" && target ? target.path : (typeof target === "number" ? (FS.getStream(target) || {}).path : target);
        if (inFolder(path)) Module.fwStorageDirty = true;
        return original.apply(this, arguments);
      };
    });
    ["rename", "unlink", "rmdir", "mkdir", "symlink"].forEach(function(name) {
      var original = FS[name];
      FS[name] = function(path, other) {
        if (inFolder(path) || inFolder(other)) Module.fwStorageDirty = true;
        return original.apply(this, arguments);
      };
    });
    FS.mkdir(folder);
    FS.mount(IDBFS, {}, folder);
    addRunDependency("fw-data");
    FS.syncfs(true, function(err) {
      if (err) console.warn("fablewick: the stored data folder could not be read: " + err);
      Module.fwStorageDirty = false;
      removeRunDependency("fw-data");
    });
    var settings = Object.assign({}, Module.fwSettings || {});
    settings.dataFolder = folder;
    FS.writeFile("/settings.json", JSON.stringify(settings));
  });
}
