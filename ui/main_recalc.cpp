// SPDX-License-Identifier: MIT
// The window's recalculation: which change runs what, and the operations that read the
// fields, call the core and write the results back.
#include "ui/main.h"

#include "core/numbertext.h"
#include "core/tables.h"
#include "core/tempo.h"
#include "platform/handlerguard.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"
#include "platform/tvalidatoredit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Keeps linked fields in step: time and tempo, new time and new tempo with the stretch between
// them, and the song's length and note values. Each operation reads its fields, lets the core
// compute and writes the texts back. Two source flags remember which side of a pair was computed
// from last, so a later recalculation goes the same way again. The first pair has to be done
// before the second, because the stretch reads the time back from its field.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::int32_t TForm1::readInteger(const QLineEdit *edit) const
{
    return metrilo::ParseInteger(edit->text().toStdString());
}

metrilo::Extended TForm1::readDecimal(const QLineEdit *edit) const
{
    return metrilo::ParseDecimal(edit->text().toStdString(), separatorUtf8());
}

double TForm1::readDouble(const QLineEdit *edit) const
{
    return metrilo::ParseDouble(edit->text().toStdString(), separatorUtf8());
}

// The operations below put their results into edits through this one guarded write; the stretch
// caption is a label and is set directly.
void TForm1::writeText(QLineEdit *edit, const std::string &text)
{
    guardedWrite([&] { edit->setText(fromUtf8(text)); });
}

// --- Operations ---------------------------------------------------------------------------

void TForm1::Recalculate()
{
    // A source of 1 means the tempo was given and the time follows; 2 means the time was given and
    // the tempo follows. With another value the pair is left as it is.
    if (!FShown)
        return;
    // The tempo pair first, so that the stretch compares the new time with the time as it
    // has just been recomputed.
    if (FTempoSource == 1)
        CalcTimeFromBPM();
    else if (FTempoSource == 2)
        CalcBPMFromTime();
    if (FStretchSource == 1)
        CalcNewTimeFromNewBPM();
    else if (FStretchSource == 2)
        CalcNewBPMFromNewTime();
}

void TForm1::CalcBPMFromTime()
{
    // Without a number of measures nothing is computed, and the field and the source flag keep
    // their last state. A typed 0 is not empty and goes on.
    if (Measures->text().isEmpty())
        return;
    const std::int32_t measures = readInteger(Measures);
    const double seconds = readDouble(TimeEdit);
    const double beats = metrilo::BeatsPerMeasure(Groove->currentIndex());
    // One conversion serves both directions, since tempo times seconds is 60 times the beats: 8
    // measures of 4 beats in 16 s give 120 BPM, and 120 BPM gives 16 s.
    writeText(BPMEdit, metrilo::ConvertTempoText(measures, beats, seconds, separatorUtf8()));
    // From now on the time is the given value: a change of measures recomputes the tempo and
    // leaves the time alone.
    FTempoSource = 2;
}

void TForm1::CalcTimeFromBPM()
{
    if (Measures->text().isEmpty())
        return;
    const std::int32_t measures = readInteger(Measures);
    const double beats = metrilo::BeatsPerMeasure(Groove->currentIndex());
    const double bpm = readDouble(BPMEdit);
    writeText(TimeEdit, metrilo::ConvertTempoText(measures, beats, bpm, separatorUtf8()));
    FTempoSource = 1;
}

void TForm1::CalcNewBPMFromNewTime()
{
    // The shown flag is tested here too, because the edit's change handler calls this without
    // going through Recalculate.
    if (!FShown || Measures->text().isEmpty())
        return;
    const std::int32_t measures = readInteger(Measures);
    const double newSeconds = readDouble(NewTimeEdit);
    const double beats = metrilo::BeatsPerMeasure(Groove->currentIndex());
    writeText(NewBPMEdit, metrilo::ConvertTempoText(measures, beats, newSeconds, separatorUtf8()));
    // A zero new time has no ratio to the old one, so only the caption is reset; the percent field
    // keeps its text.
    if (newSeconds == 0)
        ChangeLabel->setText(fromUtf8(metrilo::kNoChangeCaption));
    else
        UpdateStretchPercent();
    FStretchSource = 2;
}

void TForm1::CalcNewTimeFromNewBPM()
{
    if (!FShown || Measures->text().isEmpty())
        return;
    const std::int32_t measures = readInteger(Measures);
    const double beats = metrilo::BeatsPerMeasure(Groove->currentIndex());
    const double newBpm = readDouble(NewBPMEdit);
    writeText(NewTimeEdit, metrilo::ConvertTempoText(measures, beats, newBpm, separatorUtf8()));
    // The new time must be in its field by now: UpdateStretchPercent reads it from there, not from
    // a variable.
    if (newBpm == 0)
        ChangeLabel->setText(fromUtf8(metrilo::kNoChangeCaption));
    else
        UpdateStretchPercent();
    FStretchSource = 1;
}

void TForm1::UpdateStretchPercent()
{
    const metrilo::Extended newSeconds = readDecimal(NewTimeEdit);
    // A zero new length leaves the sample's length unread.
    if (newSeconds == 0) {
        ChangeLabel->setText(fromUtf8(metrilo::kNoChangeCaption));
        return;
    }
    const metrilo::Extended seconds = readDecimal(TimeEdit);
    const metrilo::StretchResult result
        = metrilo::StretchPercent(newSeconds, seconds, static_cast<double>(newSeconds),
            static_cast<double>(seconds), CBReverse->isChecked(), separatorUtf8());
    // Without a percentage the field keeps its previous text, while the caption is replaced either
    // way.
    if (result.hasPercent)
        writeText(PercentEdit, result.percentText);
    ChangeLabel->setText(fromUtf8(result.caption));
}

void TForm1::CalcSongLength()
{
    if (!FShown)
        return;
    const std::int32_t measures = readInteger(SongMeasures);
    // A negative count leaves the old length standing; zero is computed.
    if (measures < 0)
        return;
    const double beats = metrilo::BeatsPerMeasure(SongBeats->currentIndex());
    const double bpm = readDouble(SongBmp);
    writeText(Length, metrilo::SongLengthText(measures, beats, bpm));
}

void TForm1::CalcNoteLength(bool FromCounter)
{
    if (!FShown)
        return;
    const double beats = metrilo::BeatsPerMeasure(SongBeats->currentIndex());
    // The caller picks the tempo: the value on the display, or the text of the song's tempo field.
    // The measure and the note come from the same boxes in both cases.
    const double bpm = FromCounter ? static_cast<double>(BeatCount->value()) : readDouble(SongBmp);
    const double factor = metrilo::NoteFactor(CBNote->currentIndex());
    const metrilo::NoteLengthResult result
        = metrilo::NoteLengthTexts(beats, bpm, factor, separatorUtf8());
    writeText(NoteLength, result.lengthText);
    writeText(Freqedit, result.frequencyText);
}

// --- Change handlers ----------------------------------------------------------------------

void TForm1::MeasuresChange()
{
    // The measures belong to both pairs, so the full recalculation runs, in the direction each
    // pair was last used, and no focus is asked for.
    HandlerGuard::run([&] { Recalculate(); });
}

// The four value edits of the first two sections compute only while the user edits them:
// a result written into the other field of a pair is not computed back.
void TForm1::TimeEditChange()
{
    HandlerGuard::run([&] {
        if (TimeEdit->hasFocus())
            CalcBPMFromTime();
    });
}

void TForm1::BPMEditChange()
{
    HandlerGuard::run([&] {
        if (BPMEdit->hasFocus())
            CalcTimeFromBPM();
    });
}

void TForm1::NewTimeEditChange()
{
    HandlerGuard::run([&] {
        if (NewTimeEdit->hasFocus())
            CalcNewBPMFromNewTime();
    });
}

void TForm1::NewBPMEditChange()
{
    HandlerGuard::run([&] {
        if (NewBPMEdit->hasFocus())
            CalcNewTimeFromNewBPM();
    });
}

void TForm1::CBReverseClick()
{
    // The direction of the stretch changes only the percentage and its caption, so neither time
    // nor tempo is computed again.
    HandlerGuard::run([&] { UpdateStretchPercent(); });
}

void TForm1::SongMeasuresChange()
{
    // The length needs the measures, the beats and the tempo; the note length needs the last two
    // and takes its tempo from the song's field.
    HandlerGuard::run([&] {
        CalcSongLength();
        CalcNoteLength(false);
    });
}

void TForm1::CBNoteChange()
{
    HandlerGuard::run([&] { CalcNoteLength(false); });
}
