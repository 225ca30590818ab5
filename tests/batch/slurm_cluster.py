"""A single-node Slurm cluster of the test's own: munged, slurmctld and slurmd started as plain
processes with every file (key, sockets, state, spool, pids, logs) under one folder, on ports of
their own, and stopped by their pid files, so nothing of the machine's own Slurm or munge is
touched.

    with SlurmCluster(folder) as cluster:
        subprocess.run(["sbatch", ...], env=cluster.environment)
"""

import os
import shutil
import signal
import socket
import subprocess
import time

DAEMONS = ("munged", "slurmctld", "slurmd")


def missing_programs():
    """The programs a cluster needs that are not installed."""
    wanted = DAEMONS + ("sbatch", "squeue", "sinfo", "scontrol")
    return [p for p in wanted if not shutil.which(p) and not os.path.exists(f"/usr/sbin/{p}")]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program(name):
    return shutil.which(name) or f"/usr/sbin/{name}"


class SlurmCluster:
    def __init__(self, folder, cpus=4, kill_wait=2):
        self.folder = os.path.abspath(folder)
        self.cpus = cpus
        self.kill_wait = kill_wait
        self.pid_files = []
        self.node = socket.gethostname().split(".")[0]
        self.conf = os.path.join(self.folder, "slurm.conf")
        self.environment = dict(os.environ, SLURM_CONF=self.conf)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write_conf(self):
        ctld_port, d_port = free_port(), free_port()
        lines = [
            "ClusterName=gridbintest",
            f"SlurmctldHost={self.node}(127.0.0.1)",
            f"SlurmctldPort={ctld_port}",
            f"SlurmdPort={d_port}",
            "SlurmUser=root",
            "SlurmdUser=root",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            f"AuthInfo=socket={self.path('munge.socket')}",
            f"StateSaveLocation={self.path('state')}",
            f"SlurmdSpoolDir={self.path('spool')}",
            f"SlurmctldPidFile={self.path('slurmctld.pid')}",
            f"SlurmdPidFile={self.path('slurmd.pid')}",
            f"SlurmctldLogFile={self.path('slurmctld.log')}",
            f"SlurmdLogFile={self.path('slurmd.log')}",
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "AccountingStorageType=accounting_storage/none",
            "JobAcctGatherType=jobacct_gather/none",
            "JobCompType=jobcomp/none",
            "MpiDefault=none",
            "ReturnToService=2",
            "SchedulerType=sched/backfill",
            # Quick turns for a test: the scheduler and time limits checked often, a job over
            # its limit killed soon after its SIGTERM.
            "SchedulerParameters=sched_interval=1",
            f"KillWait={self.kill_wait}",
            "MinJobAge=300",
            "MaxArraySize=100001",
            f"NodeName={self.node} NodeAddr=127.0.0.1 CPUs={self.cpus} State=UNKNOWN",
            f"PartitionName=test Nodes={self.node} Default=YES MaxTime=INFINITE State=UP",
        ]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self):
        for sub in ("state", "spool"):
            os.makedirs(self.path(sub), exist_ok=True)
        self.write_conf()
        with open(self.path("munge.key"), "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(self.path("munge.key"), 0o400)
        self.launch([program("munged"), f"--key-file={self.path('munge.key')}",
                     f"--socket={self.path('munge.socket')}", f"--pid-file={self.path('munged.pid')}",
                     f"--seed-file={self.path('munged.seed')}", f"--log-file={self.path('munged.log')}",
                     "--force"], "munged.pid")
        self.launch([program("slurmctld"), "-c", "-f", self.conf], "slurmctld.pid")
        self.launch([program("slurmd"), "-f", self.conf], "slurmd.pid")
        self.wait_until_idle()

    def launch(self, command, pid_file):
        """Starts a daemon (which forks into the background and writes its pid file)."""
        self.pid_files.append(self.path(pid_file))
        subprocess.run(command, env=self.environment, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while not self.pid(pid_file):
            if time.time() > deadline:
                raise RuntimeError(f"{command[0]} wrote no pid file; see {self.folder}")
            time.sleep(0.1)

    def pid(self, pid_file):
        try:
            with open(self.path(pid_file)) as f:
                return int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    def wait_until_idle(self, seconds=60):
        deadline = time.time() + seconds
        while time.time() < deadline:
            done = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.environment,
                                  capture_output=True, text=True, check=False)
            if done.returncode == 0 and done.stdout.strip() == "idle":
                return
            time.sleep(0.3)
        raise RuntimeError(f"the node did not become idle; see {self.folder}/*.log")

    def stop(self):
        """Stops exactly the daemons this cluster started, newest first, by their pid files."""
        for pid_file in reversed(self.pid_files):
            pid = self.pid(os.path.basename(pid_file))
            if pid is None:
                continue
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            deadline = time.time() + 15
            while time.time() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)
            else:
                os.kill(pid, signal.SIGKILL)
        self.pid_files = []

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False
