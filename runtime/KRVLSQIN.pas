{ Solver runtime: what a least-squares fit reads: the names PARSET's markers registered, its problem, parameters and observations in the data-series store, and a start trajectory. }
unit KRVLSQIN;

{ Whatever the store lacks or holds wrongly is refused here, before any
  run: the program ends with status 1 and a message naming the series and
  the store, and nothing is written. }

{$MODE Delphi}

interface

uses
  KRVPRB, KRVDSF, KRVLINAL;

type
  TItem = record
    Index: LONGINT;       { series index }
    Dep: LONGINT;         { observed variable }
    Run: LONGINT;         { without time series: the run (case) giving it }
    Observed, Weight, Time: DOUBLE;
  end;

  TCase = record
    Index: LONGINT;
    Inputs: TVec;
  end;

  TPoint = record
    T, V: DOUBLE;
  end;
  TCurve = array of TPoint;

  { The values a grid search runs over, per parameter. }
  TGrid = array of TVec;

  { A fit as the markers and the data-series store describe it. }
  TFitProblem = record
    StoreName: AnsiString;      { as the messages name the store: its file once found }
    StoreFile: AnsiString;
    P: AnsiString;              { the LSQ problem, a DSDir below the store's root }
    Timed: BOOLEAN;             { DLSQSETUP: every observation from one run over time }
    Kind: LONGINT;              { Controls[0] }
    Debug: BOOLEAN;             { Controls[5] = 1 }
    NB, ND, NI: LONGINT;        { parameters, observed variables, inputs }
    DepVar, InVar: TIntVec;     { their variables in the state }
    Start, Lo, Hi, Delta: TVec;
    HasLo, HasHi: array of BOOLEAN;
    Fixed: array of BOOLEAN;    { RangeLo = RangeUp }
    Items: array of TItem;      { the observations in index order }
    Cases: array of TCase;      { without time series: the runs }
    Curves: array of TCurve;    { over time: per input, sorted by time }
    Paths: array of AnsiString; { for a search or a grid: each parameter's .Value series }
    Controls: TDsfSeries;
  end;

{ Reads the fit that PARSET's markers asked for out of its store into Fit;
  Count is the number of variables of the model's state. }
procedure ReadFit(var Fit: TFitProblem; Count: LONGINT);

{ Controls[K] rounded; Default where it holds no usable value. }
function Control(const Fit: TFitProblem; K, Default: LONGINT): LONGINT;

{ The values a grid search runs over: Controls[6 + K] of them for parameter
  K, evenly spaced over its range (logarithmically with Controls[3] = 1),
  or its start alone. }
procedure GridValues(const Fit: TFitProblem; var Values: TGrid);

{ Sets the start state of the variables that are not inputs or constants
  from the last record of STARTING.TTR; returns the report's line. }
function UseStartingTtr(const Fit: TFitProblem; const Prob: TPrbProblem; Count: LONGINT): AnsiString;

{ Path + ' in ' + the store. }
function Where(const Fit: TFitProblem; const Path: AnsiString): AnsiString;

{ Ends the program with status 1: the fit's data are refused. }
procedure Refuse(const Text: AnsiString);

implementation

uses
  SysUtils, Math, KRVPROCS, KRVTTR, KRVSTEP, DPARPROC;

const
  MaxBetas = 15;
  MaxGridPoints = 100000;

var
  Store: TDsfStore;

procedure Refuse(const Text: AnsiString);
begin
  DsfClose(Store);
  Stop(ExitRefused, Text + '; nothing written.');
end;

function Where(const Fit: TFitProblem; const Path: AnsiString): AnsiString;
begin
  Result := Path + ' in ' + Fit.StoreName;
end;

{ Reads the series at Path: False when there is none; a damaged store is refused. }
function ReadSeries(const Fit: TFitProblem; const Path: AnsiString; var Ser: TDsfSeries): BOOLEAN;
var
  Detail: AnsiString;
begin
  case DsfReadSeries(Store, Path, Ser, Detail) of
    dsfFound: Result := True;
    dsfMissing: Result := False;
  else
    Refuse('Data-series store ' + Fit.StoreName + ': ' + Detail + ' (reading ' + Path + ')');
    Result := False;
  end;
end;

procedure NeedSeries(const Fit: TFitProblem; const Path: AnsiString; var Ser: TDsfSeries);
begin
  if not ReadSeries(Fit, Path, Ser) then
    Refuse(Where(Fit, Path) + ' not found');
end;

function ControlValue(const Fit: TFitProblem; K: LONGINT; out V: DOUBLE): BOOLEAN;
begin
  Result := DsfValue(Fit.Controls, K, V);
end;

function Control(const Fit: TFitProblem; K, Default: LONGINT): LONGINT;
var
  V: DOUBLE;
begin
  if not ControlValue(Fit, K, V) or not (Abs(V) < 1.0E9) then
    Exit(Default);
  Result := Round(V);
end;

procedure ReadParameters(var Fit: TFitProblem);
var
  K, NB: LONGINT;
  Ser: TDsfSeries;
  Base: AnsiString;
  V: DOUBLE;
begin
  NB := Fit.NB;
  SetLength(Fit.Start, NB);
  SetLength(Fit.Lo, NB);
  SetLength(Fit.Hi, NB);
  SetLength(Fit.Delta, NB);
  SetLength(Fit.HasLo, NB);
  SetLength(Fit.HasHi, NB);
  SetLength(Fit.Fixed, NB);
  for K := 0 to NB - 1 do
  begin
    Base := '.' + Fit.P + '.' + LsqBetas[K].Name;
    NeedSeries(Fit, Base + '.Start', Ser);
    if not DsfFirstValue(Ser, Fit.Start[K]) then
      Refuse(Where(Fit, Base + '.Start') + ' holds no value');
    Fit.HasLo[K] := ReadSeries(Fit, Base + '.RangeLo', Ser) and DsfFirstValue(Ser, Fit.Lo[K]);
    Fit.HasHi[K] := ReadSeries(Fit, Base + '.RangeUp', Ser) and DsfFirstValue(Ser, Fit.Hi[K]);
    if Fit.HasLo[K] and Fit.HasHi[K] and (Fit.Lo[K] > Fit.Hi[K]) then
      Refuse('The range of ' + LsqBetas[K].Name + ' in ' + Fit.StoreName + ' is empty: RangeLo '
        + Num(Fit.Lo[K]) + ' is above RangeUp ' + Num(Fit.Hi[K]));
    Fit.Fixed[K] := Fit.HasLo[K] and Fit.HasHi[K] and (Fit.Lo[K] = Fit.Hi[K]);
    Fit.Delta[K] := 0.0;
    if ReadSeries(Fit, Base + '.Delta', Ser) and DsfFirstValue(Ser, V) and (V > 0.0) then
      Fit.Delta[K] := V;
  end;
end;

procedure AddItem(var Fit: TFitProblem; Index, Dep: LONGINT; Observed, Weight, Time: DOUBLE);
var
  K: LONGINT;
begin
  K := Length(Fit.Items);
  SetLength(Fit.Items, K + 1);
  Fit.Items[K].Index := Index;
  Fit.Items[K].Dep := Dep;
  Fit.Items[K].Observed := Observed;
  Fit.Items[K].Weight := Weight;
  Fit.Items[K].Time := Time;
  Fit.Items[K].Run := -1;
end;

procedure ReadObservations(var Fit: TFitProblem; OnlyIndex: LONGINT);
var
  Values, Weights, TimeSer, InSer: array of TDsfSeries;
  HasWeights: array of BOOLEAN;
  K, D, I, Lo0, Hi0, MinIdx, MaxIdx, C: LONGINT;
  V, W, T: DOUBLE;
  Any: BOOLEAN;
  Curve: TCurve;
  Tmp: TPoint;
  P: AnsiString;
begin
  P := Fit.P;
  SetLength(Values, Fit.ND);
  SetLength(Weights, Fit.ND);
  SetLength(HasWeights, Fit.ND);
  SetLength(InSer, Fit.NI);
  SetLength(TimeSer, 1);
  MinIdx := MaxInt;
  MaxIdx := -MaxInt;
  for D := 0 to Fit.ND - 1 do
  begin
    NeedSeries(Fit, '.' + P + '.' + LsqDeps[D].Name + '.Value', Values[D]);
    HasWeights[D] := ReadSeries(Fit, '.' + P + '.' + LsqDeps[D].Name + '.Weight', Weights[D]);
    if DsfIndexRange(Values[D], Lo0, Hi0) then
    begin
      MinIdx := Min(MinIdx, Lo0);
      MaxIdx := Max(MaxIdx, Hi0);
    end;
  end;
  for I := 0 to Fit.NI - 1 do
    NeedSeries(Fit, '.' + P + '.' + LsqIndeps[I].Name + '.Value', InSer[I]);
  if Fit.Timed then
    NeedSeries(Fit, '.' + P + '.Time.Value', TimeSer[0]);
  { Observations in index order; a weight of 0 drops one. }
  for K := MinIdx to MaxIdx do
  begin
    if (OnlyIndex >= 0) and (K <> OnlyIndex) then
      Continue;
    Any := False;
    for D := 0 to Fit.ND - 1 do
    begin
      if not DsfValue(Values[D], K, V) then
        Continue;
      { An index without a weight weighs 1. }
      if not (HasWeights[D] and DsfValue(Weights[D], K, W)) then
        W := 1.0;
      if W < 0.0 then
        Refuse('Negative weight ' + Num(W) + ' at index ' + IntToStr(K) + ' of '
          + Where(Fit, '.' + P + '.' + LsqDeps[D].Name + '.Weight'));
      if W = 0.0 then
        Continue;
      T := 0.0;
      if Fit.Timed and not DsfValue(TimeSer[0], K, T) then
        Refuse('No time value at index ' + IntToStr(K) + ' of ' + Where(Fit, '.' + P + '.Time.Value')
          + ' for the observation of ' + LsqDeps[D].Name);
      if not Fit.Timed and not Any then
      begin
        C := Length(Fit.Cases);
        SetLength(Fit.Cases, C + 1);
        Fit.Cases[C].Index := K;
        SetLength(Fit.Cases[C].Inputs, Fit.NI);
        for I := 0 to Fit.NI - 1 do
          if not DsfValue(InSer[I], K, Fit.Cases[C].Inputs[I]) then
            Refuse('No value at index ' + IntToStr(K) + ' of '
              + Where(Fit, '.' + P + '.' + LsqIndeps[I].Name + '.Value') + ' for the observation there');
      end;
      Any := True;
      AddItem(Fit, K, D, V, W, T);
      if not Fit.Timed then
        Fit.Items[High(Fit.Items)].Run := High(Fit.Cases);
    end;
  end;
  if Length(Fit.Items) = 0 then
  begin
    if OnlyIndex >= 0 then
      Refuse('No observation at index ' + IntToStr(OnlyIndex) + ' (Controls[2]) in ' + Fit.StoreName)
    else
      Refuse('No observation in ' + Where(Fit, '.' + P));
  end;
  if not Fit.Timed then
    Exit;
  { Each input over time: a value wherever there is a time. }
  SetLength(Fit.Curves, Fit.NI);
  for I := 0 to Fit.NI - 1 do
  begin
    SetLength(Curve, 0);
    if DsfIndexRange(TimeSer[0], Lo0, Hi0) then
      for K := Lo0 to Hi0 do
        if DsfValue(TimeSer[0], K, T) then
        begin
          if not DsfValue(InSer[I], K, V) then
            Refuse('No value at index ' + IntToStr(K) + ' of '
              + Where(Fit, '.' + P + '.' + LsqIndeps[I].Name + '.Value') + ' for the time there');
          SetLength(Curve, Length(Curve) + 1);
          Curve[High(Curve)].T := T;
          Curve[High(Curve)].V := V;
        end;
    if DsfIndexRange(InSer[I], Lo0, Hi0) then
      for K := Lo0 to Hi0 do
        if DsfValue(InSer[I], K, V) and not DsfValue(TimeSer[0], K, T) then
          Refuse('No time value at index ' + IntToStr(K) + ' of ' + Where(Fit, '.' + P + '.Time.Value')
            + ' for the value of ' + LsqIndeps[I].Name);
    if Length(Curve) = 0 then
      Refuse('No value in ' + Where(Fit, '.' + P + '.' + LsqIndeps[I].Name + '.Value'));
    { Insertion sort by time keeps equal times in index order. }
    for K := 1 to High(Curve) do
    begin
      Tmp := Curve[K];
      C := K - 1;
      while (C >= 0) and (Curve[C].T > Tmp.T) do
      begin
        Curve[C + 1] := Curve[C];
        Dec(C);
      end;
      Curve[C + 1] := Tmp;
    end;
    Fit.Curves[I] := Curve;
  end;
end;

function UseStartingTtr(const Fit: TFitProblem; const Prob: TPrbProblem; Count: LONGINT): AnsiString;
var
  FileName, Detail: AnsiString;
  Values: array of DOUBLE;
  D, K, Replaced: LONGINT;
begin
  FileName := ResolveCaseBlind('STARTING.TTR');
  if not FileExists(FileName) then
    Refuse('STARTING.TTR not found in the problem directory (Controls[4] = 1 in ' + Fit.StoreName + ')');
  SetLength(Values, Count);
  if not TtrReadLast(FileName, D, Values, Count, Detail) then
  begin
    if D >= 0 then
      Refuse(FileName + ': ' + Detail + '; this problem has ' + IntToStr(Count) + ' variables')
    else
      Refuse(FileName + ': ' + Detail);
  end;
  if D + 1 <> Count then
    Refuse(FileName + ' holds ' + IntToStr(D + 1) + ' variables; this problem has ' + IntToStr(Count));
  Replaced := 0;
  for K := 0 to Count - 1 do
    if (Prob.Vars[K].Kind <> 'I*') and (Prob.Vars[K].Kind <> 'CO') then
    begin
      _Y[K].I := Values[K];
      _Y[K].O := Values[K];
      Inc(Replaced);
    end;
  Result := 'Start values of ' + IntToStr(Replaced) + ' variables from the last record of ' + FileName;
end;

{ A marker's name becomes a DSDir of the problem: one that is empty, too
  long for an entry, holds a path or pattern character or a blank, repeats
  another or is the problem's own Controls (or Time, over time) would read
  or write the wrong series. }
procedure CheckNames(const Fit: TFitProblem);
var
  Names: array of AnsiString;
  K, L: LONGINT;
  N: AnsiString;
begin
  SetLength(Names, 0);
  for K := 0 to Fit.NB - 1 do
  begin
    SetLength(Names, Length(Names) + 1);
    Names[High(Names)] := LsqBetas[K].Name;
  end;
  for K := 0 to Fit.ND - 1 do
  begin
    SetLength(Names, Length(Names) + 1);
    Names[High(Names)] := LsqDeps[K].Name;
  end;
  for K := 0 to Fit.NI - 1 do
  begin
    SetLength(Names, Length(Names) + 1);
    Names[High(Names)] := LsqIndeps[K].Name;
  end;
  for K := 0 to High(Names) do
  begin
    N := UpperCase(Names[K]);
    if (N = '') or (Length(N) > 25) or (LastDelimiter('.&*? ', N) > 0) or (N = 'CONTROLS')
      or (Fit.Timed and (N = 'TIME')) then
      Refuse('Bad LSQ name: ' + Names[K]);
    for L := 0 to K - 1 do
      if UpperCase(Names[L]) = N then
        Refuse('Bad LSQ name: ' + Names[K]);
  end;
end;

function VariableIndex(const What, Name: AnsiString; X: PXVR; Count: LONGINT): LONGINT;
begin
  Result := StateIndex(X^);
  if (Result < 0) or (Result >= Count) then
    Refuse(What + ' ' + Name + ' is not a variable of the model''s state');
end;

procedure ReadFit(var Fit: TFitProblem; Count: LONGINT);
var
  Detail: AnsiString;
  K, I, OnlyIndex: LONGINT;
  S: DOUBLE;
  IsDir: BOOLEAN;
  Scratch: TDsfSeries;
begin
  Fit.Timed := LsqTimed;
  Fit.P := LsqProblem;
  Fit.NB := Length(LsqBetas);
  Fit.ND := Length(LsqDeps);
  Fit.NI := Length(LsqIndeps);
  Store.Fd := -1;
  Fit.StoreName := LsqDsf + '.DSF';
  WriteLn('Least-squares fit of ', Fit.P, ' in ', Fit.StoreName);

  if Fit.NB = 0 then
    Refuse('PARSET names no parameter (_LSQBETA) to estimate');
  if Fit.NB > MaxBetas then
    Refuse('PARSET names ' + IntToStr(Fit.NB) + ' parameters (_LSQBETA); at most ' + IntToStr(MaxBetas)
      + ' are estimated');
  if Fit.ND = 0 then
    Refuse('PARSET names no observed variable (LSQDEP)');
  CheckNames(Fit);
  SetLength(Fit.DepVar, Fit.ND);
  SetLength(Fit.InVar, Fit.NI);
  for K := 0 to Fit.ND - 1 do
    Fit.DepVar[K] := VariableIndex('Observed variable', LsqDeps[K].Name, LsqDeps[K].X, Count);
  for K := 0 to Fit.NI - 1 do
    Fit.InVar[K] := VariableIndex('Input', LsqIndeps[K].Name, LsqIndeps[K].X, Count);

  Fit.StoreFile := ResolveCaseBlind(Fit.StoreName);
  if not FileExists(Fit.StoreFile) then
    Refuse('Data-series store ' + Fit.StoreName + ' not found in the problem directory');
  if not DsfOpen(Store, Fit.StoreFile, Detail) then
    Refuse('Data-series store ' + Fit.StoreFile + ': ' + Detail);
  Fit.StoreName := Fit.StoreFile;

  case DsfFindPath(Store, '.' + Fit.P, I, IsDir, Detail) of
    dsfMissing:
      Refuse('LSQ problem ' + Fit.P + ' not found in ' + Fit.StoreName);
    dsfDamaged:
      Refuse('Data-series store ' + Fit.StoreName + ': ' + Detail + ' (reading .' + Fit.P + ')');
  end;
  if not IsDir then
    Refuse('LSQ problem ' + Fit.P + ' not found in ' + Fit.StoreName + ' (.' + Fit.P + ' is a series)');
  NeedSeries(Fit, '.' + Fit.P + '.Controls', Fit.Controls);
  if not ControlValue(Fit, 0, S) then
    Refuse('No run kind at index 0 of ' + Where(Fit, '.' + Fit.P + '.Controls'));
  Fit.Kind := Round(S);
  if (Fit.Kind < 0) or (Fit.Kind > 2) or (Abs(S - Fit.Kind) > 1.0E-6) then
    Refuse('Run kind ' + Num(S) + ' at index 0 of ' + Where(Fit, '.' + Fit.P + '.Controls')
      + ' is not 0, 1 or 2');
  Fit.Debug := Control(Fit, 5, 0) = 1;
  OnlyIndex := -1;
  if (Fit.Kind = 0) and not Fit.Timed and (Control(Fit, 1, 0) = 1) then
    OnlyIndex := Control(Fit, 2, 0);

  ReadParameters(Fit);
  ReadObservations(Fit, OnlyIndex);
  if Fit.Kind <> 0 then
  begin
    SetLength(Fit.Paths, Fit.NB);
    for K := 0 to Fit.NB - 1 do
    begin
      Fit.Paths[K] := '.' + Fit.P + '.' + LsqBetas[K].Name + '.Value';
      NeedSeries(Fit, Fit.Paths[K], Scratch);
    end;
  end;
  DsfClose(Store);
end;

procedure GridValues(const Fit: TFitProblem; var Values: TGrid);
var
  K, N, Count: LONGINT;
  Logarithmic: BOOLEAN;
  Total, F: DOUBLE;
begin
  Logarithmic := Control(Fit, 3, 0) = 1;
  SetLength(Values, Fit.NB);
  Total := 1.0;
  for K := 0 to Fit.NB - 1 do
  begin
    if ControlValue(Fit, 6 + K, F) and (F < 32000.0) then
      Count := Round(F)
    else
      Count := 1;
    if Count < 1 then
      Refuse('Grid count ' + IntToStr(Count) + ' of ' + LsqBetas[K].Name + ' at index '
        + IntToStr(6 + K) + ' of ' + Where(Fit, '.' + Fit.P + '.Controls') + ' is below 1');
    if (Count > 1) and not (Fit.HasLo[K] and Fit.HasHi[K]) then
      Refuse('Grid search needs both bounds of ' + LsqBetas[K].Name + ': '
        + Where(Fit, '.' + Fit.P + '.' + LsqBetas[K].Name + '.RangeLo') + ' and RangeUp');
    Total := Total * Count;
    SetLength(Values[K], Count);
    if Count = 1 then
      Values[K][0] := Fit.Start[K]
    else
      for N := 0 to Count - 1 do
        if Logarithmic and (Fit.Lo[K] > 0.0) and (Fit.Hi[K] > 0.0) then
          Values[K][N] := Fit.Lo[K] * Power(Fit.Hi[K] / Fit.Lo[K], N / (Count - 1))
        else
          Values[K][N] := Fit.Lo[K] + (Fit.Hi[K] - Fit.Lo[K]) * N / (Count - 1);
  end;
  if Total > MaxGridPoints then
    Refuse('The grid of ' + Where(Fit, '.' + Fit.P + '.Controls') + ' has ' + FloatToStrF(Total, ffFixed, 18, 0)
      + ' points; at most ' + IntToStr(MaxGridPoints) + ' are searched');
end;

end.
