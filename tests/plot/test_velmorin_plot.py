#!/usr/bin/python3
"""tools/velmorin-plot on files made by the program itself, and on files it must refuse.

Usage: test_velmorin_plot.py VELMORIN_BINARY
"""

import contextlib
import importlib.machinery
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(SOURCE, "tools", "velmorin-plot")
DECK = os.path.join(SOURCE, "examples", "sigma_sigma.dat")
PYTHON = "/usr/bin/python3"
BINARY = None  # set from the command line


def load_tool():
    module = types.ModuleType("velmorin_plot")
    module.__file__ = TOOL
    importlib.machinery.SourceFileLoader(module.__name__, TOOL).exec_module(module)
    return module


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


class PlotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = load_tool()
        cls.dir = tempfile.mkdtemp(prefix="velmorin_plot_")
        cls.env = dict(os.environ, MPLCONFIGDIR=os.path.join(cls.dir, ".mpl"))
        # The example deck with control digit 2, so that the run also writes angdist.dat.
        with open(DECK) as f:
            records = f.read().split("\n")[:16]
        records[15] = "    2"
        cls.run_deck(cls.dir, records)
        # The same band at 1000 K, in a directory of its own, for the overlays.
        cls.hot_dir = os.path.join(cls.dir, "hot")
        os.mkdir(cls.hot_dir)
        hot = list(records)
        hot[1] = hot[1].replace("300 K", "1000 K")
        hot[6] = hot[6][:41] + f"{1000.0:12.1f}"
        cls.run_deck(cls.hot_dir, hot)
        cls.hot_results = os.path.join(cls.hot_dir, "results.dat")
        cls.results = os.path.join(cls.dir, "results.dat")
        cls.angdist = os.path.join(cls.dir, "angdist.dat")
        with open(cls.results) as f:
            cls.result_lines = f.read().split("\n")[:-1]
        with open(cls.angdist) as f:
            cls.angdist_lines = f.read().split("\n")[:-1]

    @staticmethod
    def run_deck(folder, records):
        with open(os.path.join(folder, "velmorinin.dat"), "w") as f:
            f.write("\n".join(records) + "\n")
        run = subprocess.run([BINARY], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True)
        assert run.returncode == 0, run.stdout.decode(errors="replace")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def plot(self, *args):
        return subprocess.run([PYTHON, TOOL, *args], cwd=self.dir, env=self.env, capture_output=True, text=True)

    def write(self, name, lines):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def test_images_of_both_files_have_the_requested_size(self):
        cases = [("results.dat", "spectrum.png", [], (900, 600)),
                 ("angdist.dat", "angdist.png", [], (900, 600)),
                 ("results.dat", "small.png", ["--size", "640x400", "--dpi", "80"], (640, 400))]
        for source, image, extra, size in cases:
            with self.subTest(source=source, image=image):
                out = os.path.join(self.dir, image)
                r = self.plot(source, "-o", out, *extra)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                self.assertEqual(png_size(out), size)

    def test_format_follows_the_suffix(self):
        for image, magic in [("spectrum.svg", b"<svg"), ("spectrum.pdf", b"%PDF")]:
            with self.subTest(image=image):
                out = os.path.join(self.dir, image)
                r = self.plot("results.dat", "-o", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, "rb") as f:
                    head = f.read(400)
                self.assertIn(magic, head)

    def test_spectrum_figure_has_two_panels_with_the_file_values(self):
        fig, kind = self.tool.figure_for(self.results)
        self.assertEqual(kind, "results")
        self.assertEqual(len(fig.axes), 2)
        top, bottom = fig.axes
        self.assertEqual(bottom.get_ylim(), (-1.0, 2.0))
        self.assertIs(top.get_shared_x_axes().joined(top, bottom), True)
        title = " ".join(t.get_text() for t in fig.texts)
        self.assertIn(self.result_lines[0][3:].rstrip(), title)
        self.assertIn(self.result_lines[1][3:].rstrip(), title)
        rows = [l for l in self.result_lines if not l.startswith("/* ")]
        expected = sorted((float(l[3:15]), float(l[17:27]), float(l[29:38])) for l in rows)
        x, intensity = top.lines[0].get_data()
        self.assertEqual(list(x), [e[0] for e in expected])
        self.assertEqual(list(intensity), [e[2] for e in expected])
        self.assertEqual(list(bottom.lines[0].get_data()[1]), [e[1] for e in expected])

    def test_angdist_figure_fits_its_own_points(self):
        fig, kind = self.tool.figure_for(self.angdist)
        self.assertEqual(kind, "angdist")
        self.assertEqual(len(fig.axes), 1)
        points, curve = fig.axes[0].lines[:2]
        self.assertEqual(len(points.get_xdata()), len(self.angdist_lines))
        texts = " ".join(t.get_text() for t in fig.texts)
        self.assertIn("before the levels above the table limit", texts)
        # A one-photon distribution is c (1 + beta P2): the fit meets every point of the file.
        pts = self.tool.read_angdist(self.angdist)
        c, beta = self.tool.fit_beta(pts)
        self.assertTrue(-1.0 <= beta <= 2.0)
        top = max(y for _, y in pts)
        for t, y in pts:
            self.assertLess(abs(c * (1 + beta * self.tool.p2(t)) - y), 0.01 * top)
        self.assertIn(f"beta = {beta:.4f}", curve.get_label())
        self.assertAlmostEqual(curve.get_ydata()[0], c * (1 + beta))

    def test_angdist_title_names_the_deck(self):
        alone = os.path.join(self.dir, "alone")
        os.makedirs(alone, exist_ok=True)
        shutil.copy(self.angdist, alone)
        with open(os.path.join(self.hot_dir, "velmorinin.dat")) as f:
            hot_title = f.readline().rstrip("\n").rstrip()
        cases = [(self.angdist, None, self.result_lines[1][3:].rstrip()),  # results.dat beside it
                 (self.angdist, os.path.join(self.hot_dir, "velmorinin.dat"), "1000 K"),  # --deck
                 (os.path.join(alone, "angdist.dat"), None, None)]  # nothing beside it
        for path, deck, expected in cases:
            with self.subTest(path=path, deck=deck):
                fig, _ = self.tool.figures_for([path], deck=deck)
                title = fig._suptitle.get_text()
                self.assertTrue(title.splitlines()[-1].startswith("Angular distribution, fitted beta = "))
                if expected is None:
                    self.assertEqual(len(title.splitlines()), 1, title)
                else:
                    self.assertIn(expected, title)
                    self.assertTrue(title.startswith(hot_title if deck else self.result_lines[0][3:].rstrip()))

    def test_several_results_files_overlay_with_a_legend(self):
        def rows_of(path, column):
            with open(path) as f:
                rows = [l for l in f.read().split("\n")[:-1] if not l.startswith("/* ")]
            fields = {"wavelength": (3, 15), "beta": (17, 27), "intensity": (29, 38), "wavenumber": (40, 52)}
            key = fields[column]
            table = sorted(((float(l[key[0]:key[1]]), l) for l in rows))
            return [x for x, _ in table], [float(l[29:38]) for _, l in table], [float(l[17:27]) for _, l in table]

        files = [self.results, self.hot_results]
        cases = [("wavelength", None, ["B = 1.93 / 1.70 cm-1, Te = 52000 cm-1, 300 K",
                                       "B = 1.93 / 1.70 cm-1, Te = 52000 cm-1, 1000 K"], "wavelength (nm)"),
                 ("wavenumber", ["cold", "hot"], ["cold", "hot"], "wavenumber (cm-1)")]
        for x, labels, legend, xlabel in cases:
            with self.subTest(x=x, labels=labels):
                fig, kind = self.tool.figures_for(files, x=x, labels=labels)
                self.assertEqual(kind, "results")
                top, bottom = fig.axes
                self.assertEqual([t.get_text() for t in top.get_legend().get_texts()], legend)
                self.assertEqual(bottom.get_xlabel(), xlabel)
                self.assertEqual(len(top.lines), 2)
                for path, line_i, line_b in zip(files, top.lines, bottom.lines):
                    xs, intensity, beta = rows_of(path, x)
                    self.assertEqual(list(line_i.get_xdata()), xs)
                    self.assertEqual(list(line_i.get_ydata()), intensity)
                    self.assertEqual(list(line_b.get_ydata()), beta)
                # The title line both decks share heads the figure.
                self.assertEqual(fig._suptitle.get_text(), self.result_lines[0][3:].rstrip())
        # Files with the same titles are told apart by their names.
        self.assertEqual(self.tool.legend_labels(["a.dat", "b.dat"], [("t", "u"), ("t", "u")]), ["a.dat", "b.dat"])
        out = os.path.join(self.dir, "compare.png")
        r = self.plot("results.dat", "hot/results.dat", "--x", "wavenumber", "--label", "300 K", "--label",
                      "1000 K", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(png_size(out), (900, 600))

    def test_misused_options_give_a_clear_error_and_status_1(self):
        cases = [(["results.dat", "angdist.dat"], "cannot overlay a results.dat and an angdist.dat"),
                 (["results.dat", "hot/results.dat", "--label", "one"], "1 --label for 2 files"),
                 (["angdist.dat", "--x", "wavenumber"], "--x applies to results.dat"),
                 (["angdist.dat", "--deck", "nodeck.dat"], "cannot read nodeck.dat")]
        cwd = os.getcwd()
        os.chdir(self.dir)
        try:
            for args, message in cases:
                with self.subTest(args=args), contextlib.redirect_stderr(io.StringIO()) as err:
                    status = self.tool.main(args + ["-o", os.path.join(self.dir, "bad.png")])
                    self.assertEqual(status, 1)
                    self.assertIn(message, err.getvalue())
                    self.assertTrue(err.getvalue().startswith("velmorin-plot: "))
        finally:
            os.chdir(cwd)

    def test_fit_recovers_an_exact_distribution(self):
        c0, beta0 = 0.25, 0.7
        points = [(t, c0 * (1 + beta0 * self.tool.p2(t))) for t in (math.pi * i / 18 for i in range(19))]
        c, beta = self.tool.fit_beta(points)
        self.assertAlmostEqual(c, c0, places=12)
        self.assertAlmostEqual(beta, beta0, places=12)

    def test_asterisk_fields_skip_their_rows_with_a_warning(self):
        lines = list(self.result_lines)
        row = next(i for i, l in enumerate(lines) if not l.startswith("/* "))
        lines[row + 2] = lines[row + 2][:17] + "*" * 10 + lines[row + 2][27:]
        stars = self.write("stars.dat", lines)
        ang = list(self.angdist_lines)
        ang[3] = ang[3][:16] + "*" * 16
        ang_stars = self.write("angstars.dat", ang)
        for path, line, column in [(stars, row + 3, "beta"), (ang_stars, 4, "distribution")]:
            with self.subTest(path=path):
                r = self.plot(path, "-o", os.path.join(self.dir, "stars.png"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"line {line}: the {column} column is asterisks", r.stderr)
                self.assertIn("row skipped", r.stderr)
        with contextlib.redirect_stderr(io.StringIO()) as err:
            titles, rows = self.tool.read_results(stars)
        self.assertIn("row skipped", err.getvalue())
        self.assertEqual(len(rows), len(self.result_lines) - row - 1)

    def test_bad_files_give_a_clear_error_and_status_1(self):
        rows_start = next(i for i, l in enumerate(self.result_lines) if not l.startswith("/* "))
        broken = list(self.result_lines)
        broken[rows_start + 1] = broken[rows_start + 1][:30] + "x" + broken[rows_start + 1][31:]
        cases = [
            ("missing.dat", None, "cannot read missing.dat"),
            ("empty.dat", [], "empty.dat is empty"),
            ("other.dat", ["hello world"], "neither a results.dat"),
            ("header.dat", self.result_lines[:5], "does not end with its column line"),
            ("norows.dat", self.result_lines[:rows_start], "no row to plot"),
            ("broken.dat", broken, f"line {rows_start + 2}: the intensity column"),
            ("short.dat", self.result_lines[:rows_start + 1] + ["   192.0"], "not a row of results.dat"),
            ("angshort.dat", self.angdist_lines[:1], "fewer than two points"),
        ]
        for name, lines, message in cases:
            with self.subTest(name=name):
                path = name if lines is None else self.write(name, lines)
                r = self.plot(path, "-o", os.path.join(self.dir, "bad.png"))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertTrue(r.stderr.startswith("velmorin-plot: "), r.stderr)
                self.assertNotIn("Traceback", r.stderr)
        with open(os.path.join(self.dir, "binary.dat"), "wb") as f:
            f.write(b"\x7fELF\x02\x01\x01\x00" + bytes(range(256)))
        for args, message in [(["binary.dat", "-o", "bad.png"], "not a text file"),
                              (["results.dat", "-o", "bad.jpg"], "cannot tell the image format"),
                              (["results.dat", "-o", "nodir/bad.png"], "cannot write nodir/bad.png")]:
            with self.subTest(args=args):
                r = self.plot(*args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertNotIn("Traceback", r.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
