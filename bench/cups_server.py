"""A private CUPS server for the benchmarks: its own configuration, state and
logs in a temporary folder, listening on a loopback port only, with N queues
that print to /dev/null. Every request is written to its access log."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

CUPSD_CONF = """\
Listen 127.0.0.1:{port}
Listen {root}/cups.sock
LogLevel warn
AccessLogLevel all
MaxLogSize 0
Browsing Off
WebInterface No
DefaultAuthType None
DefaultEncryption Never
MaxJobs 0
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
"""

CUPS_FILES_CONF = """\
ServerRoot {root}/etc
RequestRoot {root}/spool
CacheDir {root}/cache
StateDir {root}/state
TempDir {root}/tmp
AccessLog {root}/log/access_log
ErrorLog {root}/log/error_log
PageLog {root}/log/page_log
Printcap {root}/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice Yes
SystemGroup root
"""

# A small PostScript printer description taking PDF as it is, so a job goes
# straight to the queue's /dev/null device without filters.
PPD = """*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "BENCH.PPD"
*Manufacturer: "Bench"
*Product: "(Bench Printer)"
*ModelName: "Bench Printer"
*ShortNickName: "Bench Printer"
*NickName: "Bench Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "10"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize Legal/Legal: "<</PageSize[612 1008]>>setpagedevice"
*PageSize A3/A3: "<</PageSize[842 1191]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion Legal/Legal: "<</PageSize[612 1008]>>setpagedevice"
*PageRegion A3/A3: "<</PageSize[842 1191]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea Letter/Letter: "12 12 600 780"
*ImageableArea Legal/Legal: "12 12 600 996"
*ImageableArea A3/A3: "12 12 830 1179"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*PaperDimension Legal/Legal: "612 1008"
*PaperDimension A3/A3: "842 1191"
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 20 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel RGB/Color: "<</ProcessColorModel/DeviceRGB>>setpagedevice"
*ColorModel Gray/Grayscale: "<</ProcessColorModel/DeviceGray>>setpagedevice"
*CloseUI: *ColorModel
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CupsServer:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="zmbench-cups-")
        os.chmod(self.root, 0o755)  # filters run as lp and must reach the spool
        for d in ("etc", "spool", "cache", "state", "tmp", "log", "home"):
            os.makedirs(os.path.join(self.root, d), mode=0o755, exist_ok=True)
            os.chmod(os.path.join(self.root, d), 0o755)
        self.port = free_port()
        self.ppd = os.path.join(self.root, "bench.ppd")
        with open(self.ppd, "w") as f:
            f.write(PPD)
        etc = os.path.join(self.root, "etc")
        with open(os.path.join(etc, "cupsd.conf"), "w") as f:
            f.write(CUPSD_CONF.format(port=self.port, root=self.root))
        with open(os.path.join(etc, "cups-files.conf"), "w") as f:
            f.write(CUPS_FILES_CONF.format(root=self.root))
        # Clients see this server only, and no lpoptions of the machine or the user.
        self.env = {"CUPS_SERVER": "127.0.0.1:%d" % self.port, "CUPS_SERVERROOT": etc,
                    "HOME": os.path.join(self.root, "home")}
        self.proc = subprocess.Popen(["cupsd", "-f", "-c", os.path.join(etc, "cupsd.conf"),
                                      "-s", os.path.join(etc, "cups-files.conf")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 15
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("cupsd exited: " + self.proc.stderr.read().decode()[-500:])
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("cupsd did not start listening")

    def client_env(self, extra=None):
        env = dict(os.environ)
        env.update(self.env)
        if extra:
            env.update(extra)
        return env

    def run(self, argv, check=True):
        return subprocess.run(argv, env=self.client_env(), capture_output=True, text=True,
                              check=check)

    def queues(self):
        out = self.run(["lpstat", "-e"], check=False).stdout
        return [l.strip() for l in out.splitlines() if l.strip()]

    def set_queue_count(self, n, prefix="bench"):
        """Adds or removes queues until exactly n exist, named PREFIX-NNN."""
        want = ["%s-%03d" % (prefix, i) for i in range(n)]
        have = set(self.queues())
        for q in sorted(have - set(want)):
            self.run(["lpadmin", "-x", q])
        for q in want:
            if q not in have:
                self.run(["lpadmin", "-p", q, "-E", "-v", "file:///dev/null", "-P", self.ppd])
        if want:
            self.run(["lpadmin", "-d", want[0]])
        deadline = time.time() + 60
        while len(self.queues()) != n and time.time() < deadline:
            time.sleep(0.1)
        if len(self.queues()) != n:
            raise RuntimeError("the server has %d queues, not %d" % (len(self.queues()), n))

    def access_log(self):
        return os.path.join(self.root, "log", "access_log")

    def settled_log_lines(self):
        """The access log once it has not grown for 150 ms: cupsd may write a
        request's line just after answering it."""
        lines, quiet = self.log_lines(), 0
        while quiet < 3:
            time.sleep(0.05)
            again = self.log_lines()
            quiet = quiet + 1 if len(again) == len(lines) else 0
            lines = again
        return lines

    def log_lines(self):
        try:
            with open(self.access_log(), errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        shutil.rmtree(self.root, ignore_errors=True)
